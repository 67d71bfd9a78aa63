# Shared by the end-to-end scripts: a private Xvfb screen, the real binary,
# and looking at the screen. Source it, then call start_xvfb WIDTHxHEIGHT.

start_xvfb() {
    local size=$1 numberfile
    numberfile=$(mktemp)
    # Xvfb picks a free display number itself and writes it to the file, so
    # two test runs never share a screen.
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        if [ -s "$numberfile" ]; then
            E2E_DISPLAY=":$(head -n 1 "$numberfile" | tr -d '[:space:]')"
            if DISPLAY=$E2E_DISPLAY xdpyinfo >/dev/null 2>&1; then
                rm -f "$numberfile"
                export DISPLAY=$E2E_DISPLAY
                return 0
            fi
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$numberfile"
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    echo "cannot start Xvfb" >&2
    return 1
}

stop_xvfb() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    return 0
}

# find_window TITLE: waits up to 15 s for a visible window with exactly that title.
find_window() {
    local title=$1
    for _ in $(seq 150); do
        local id
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# wait_exit PID SECONDS: waits for the process, sets EXIT_CODE; fails on time-out.
wait_exit() {
    local pid=$1 seconds=$2
    for _ in $(seq $(( seconds * 10 ))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            EXIT_CODE=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# fail MESSAGE: ends the test, the program and the screen.
fail() {
    echo "FAIL: $*" >&2
    [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null
    stop_xvfb
    exit 1
}

# pixel SHOT X Y -> "R G B"
pixel() {
    /usr/bin/convert "$1" -format "%[fx:round(255*p{$2,$3}.r)] %[fx:round(255*p{$2,$3}.g)] %[fx:round(255*p{$2,$3}.b)]" info:
}

# near R G B R' G' B': each channel within 40 levels (thumbnails are
# compressed, window managers draw their own borders).
near() {
    local d
    for d in $(($1 - $4)) $(($2 - $5)) $(($3 - $6)); do
        [ "${d#-}" -le 40 ] || return 1
    done
}

shoot() { import -display "$DISPLAY" -window root "$1" || fail "no screenshot"; }

# wait_pixel X Y "R G B": up to 20 s for that screen pixel to be exactly that
# colour (needs $scratch).
wait_pixel() {
    for _ in $(seq 100); do
        shoot "$scratch/wait.png"
        [ "$(pixel "$scratch/wait.png" "$1" "$2")" = "$3" ] && return 0
        sleep 0.2
    done
    return 1
}

# The full-screen viewer's window, if one shows.
viewer_shown() { xdotool search --onlyvisible --name '^Untitled$' 2>/dev/null | head -n 1; }

#!/usr/bin/env bash
# Thumbnails at the screen's device pixel ratio: on a 2560 x 2048 screen
# scaled by 2 (QT_SCALE_FACTOR=2), a 200 x 200 checkerboard of one-pixel
# squares fills cell 1 (100 x 100 logical pixels) as an exact checkerboard
# of 200 x 200 screen pixels: made at 200 pixels, kept without loss, shown
# one pixel to a screen pixel.
# Usage: test_sharp.sh LUMIGRID X11CLOSE SHOT_FOLDER
set -u
lumigrid=$1 closer=$2 shots=$3
here=$(dirname "$0")
. "$here/xvfb.sh"
convert=/usr/bin/convert
compare=/usr/bin/compare


scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$shots" "$scratch/config" "$scratch/pictures"
# Black where x + y is even, white where it is odd.
$convert -size 200x200 xc: -fx '(i+j)%2' -depth 8 "$scratch/pictures/checker.png"
$convert -size 200x200 xc: -fx '(i+j)%2' -depth 8 -type TrueColor "$scratch/expected.png"

start_xvfb 2560x2048 || exit 1
QT_SCALE_FACTOR=2 XDG_CONFIG_HOME=$scratch/config "$lumigrid" "$scratch/pictures" &
APP_PID=$!
id=$(find_window "Lumigrid v1.0.1") || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$id")"
[ "$WIDTH" -eq 1456 ] || fail "window is $WIDTH screen pixels wide, expected 2 x 728"
CX=$X
CY=$(( Y + HEIGHT - 2 * 688 ))   # the menu bar sits above the client area
xdotool mousemove 2500 2000

# Cell 1 is at 20, 14 in the client area: 40, 28 in screen pixels.
cell="200x200+$(( CX + 40 ))+$(( CY + 28 ))"
shot=$shots/sharp-ratio2.png
differ=unknown
for _ in $(seq 100); do
    import -display "$DISPLAY" -window root "$shot" || fail "no screenshot"
    $convert "$shot" -crop "$cell" +repage -type TrueColor "$scratch/cell.png"
    differ=$($compare -metric AE "$scratch/cell.png" "$scratch/expected.png" null: 2>&1)
    [ "${differ%% *}" = "0" ] && break
    sleep 0.2
done
[ "${differ%% *}" = "0" ] || fail "cell 1 differs from the checkerboard in $differ screen pixels (see $shot)"

"$closer" "$id" || fail "cannot close the window"
wait_exit "$APP_PID" 10 || fail "still running after its window was closed"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
APP_PID=""
stop_xvfb
echo "sharp: a 200 x 200 one-pixel checkerboard fills cell 1 exactly at device pixel ratio 2"

#!/usr/bin/env bash
# The Debian package, made by CPack from this build folder: its file list,
# its Depends line (the libraries both programs link, bubblewrap and the
# CMYK profile's package, nothing else), the desktop entry, software-centre
# entry, icons and manual page as installed; then the package unpacked into
# a scratch root and its lumigrid started under Xvfb on a folder of pictures:
# the window opens, the thumbnails come from the unpacked lumigrid-decoder
# (the helper processes' executables are read from /proc while the
# thumbnails show), and closing the window ends it with exit code 0.
# Exits 77 (skipped) where the packaging or checking tools are missing.
# Usage: test_package.sh CPACK BUILD_FOLDER X11CLOSE VERSION BUILD_TREE_HELPER SANITIZED SHOT_FOLDER
set -u
cpack=$1 build=$2 closer=$3 version=$4 buildhelper=$5 sanitized=$6 shots=$7
here=$(dirname "$0")
. "$here/../e2e/xvfb.sh"

skip() { echo "SKIP: $*"; exit 77; }

case "$sanitized" in ON | on | TRUE | true | 1) skip "a sanitizer build is not packaged" ;; esac
for tool in dpkg-deb dpkg-shlibdeps dpkg-query file readelf desktop-file-validate appstreamcli \
    Xvfb xdotool convert import identify; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps installs it)"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$shots"

# Package: made into the scratch folder, so a `make package` running at
# the same time keeps its own.
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack could not make the package"; }
debs=("$scratch"/out/lumigrid_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no lumigrid_${version}_*.deb: $(ls "$scratch/out")"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumigrid ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)', the project's is $version"

# Files: exactly these, owned by root, the two programs executable.
expected="-rwxr-xr-x root/root ./usr/bin/lumigrid
-rwxr-xr-x root/root ./usr/libexec/lumigrid/lumigrid-decoder
-rw-r--r-- root/root ./usr/share/applications/lumigrid.desktop"
for size in 128 16 256 32 48 64; do
    expected+="
-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/lumigrid.png"
done
expected+="
-rw-r--r-- root/root ./usr/share/man/man1/lumigrid.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/com.brightfold.Lumigrid.metainfo.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort)
echo "files:"
echo "$files"
[ "$files" = "$(echo "$expected" | LC_ALL=C sort)" ] || fail "the file list differs from:
$expected"

root=$scratch/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
program=$root/usr/bin/lumigrid
helper=$(readlink -f "$root/usr/libexec/lumigrid/lumigrid-decoder")

# Depends: a package for every library the two programs link, bubblewrap,
# which they run, and libgs-common, whose CMYK profile the helper reads;
# nothing else.
depends=$(field Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/[[:space:]]//g' | LC_ALL=C sort -u)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
linked=$(readelf -d "$program" "$helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort -u)
needed=$'bubblewrap\nlibgs-common'
for soname in $linked; do
    owner=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no installed package holds $soname"
    needed+=$'\n'$owner
done
needed=$(echo "$needed" | LC_ALL=C sort -u)
[ "$names" = "$needed" ] || fail "Depends names
$names
where the linked libraries, bubblewrap and libgs-common need
$needed"

# Desktop entry and software-centre entry, as installed.
desktop=$root/usr/share/applications/lumigrid.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
echo "desktop-file-validate: no complaint"
grep -qx 'Exec=lumigrid %f' "$desktop" || fail "the desktop entry does not start lumigrid with %f"
grep -qx 'MimeType=inode/directory;' "$desktop" || fail "the desktop entry is not offered for folders"
metainfo=$root/usr/share/metainfo/com.brightfold.Lumigrid.metainfo.xml
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
echo "appstreamcli validate --no-net: $report"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" || fail "no release entry for $version"
grep -q '<launchable type="desktop-id">lumigrid.desktop</launchable>' "$metainfo" \
    || fail "the software-centre entry does not name the desktop entry"

# Icons: each the size its folder says.
for size in 16 32 48 64 128 256; do
    got=$(identify -format '%w %h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/lumigrid.png")
    [ "$got" = "$size $size" ] || fail "the ${size}x${size} icon is $got"
done

# Manual page: this version, and no complaint from the formatter.
page=$root/usr/share/man/man1/lumigrid.1.gz
gzip -dc "$page" | head -n 1 | grep -q "Lumigrid $version" || fail "the manual page is not for $version"
if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page: $warnings"
fi

# The unpacked program.
[ "$("$program" --version)" = "Lumigrid $version" ] || fail "lumigrid --version: $("$program" --version)"

pictures=$scratch/pictures
mkdir -p "$pictures" "$scratch/config"
convert -size 400x300 xc:'#ff0000' "$pictures/1.jpg"
convert -size 300x600 xc:'#00ff00' "$pictures/2.png"
convert -size 300x300 xc:'#0000ff' "$pictures/3.jpg"

# descendants PID: every process below PID
descendants() {
    local parents=" $1 " found=1
    local table
    table=$(ps -e -o pid=,ppid=)
    while [ $found -eq 1 ]; do
        found=0
        while read -r pid ppid; do
            case "$parents" in *" $ppid "*) case "$parents" in *" $pid "*) ;; *) parents+="$pid " found=1 ;; esac ;; esac
        done <<<"$table"
    done
    for pid in $parents; do [ "$pid" != "$1" ] && echo "$pid"; done
}
# helper_programs: the executables of the program's decoder helpers, one a line
helper_programs() {
    local pid
    for pid in $(descendants "$APP_PID"); do
        readlink "/proc/$pid/exe" 2>/dev/null
    done | grep 'lumigrid-decoder' | sort -u
}
# cell_shows K R G B: the middle of grid cell K is near that colour
cell_shows() {
    local got
    got=$(pixel "$shot" $((CX + 20 + 112 * (($1 - 1) % 6) + 50)) $((CY + 14 + 112 * (($1 - 1) / 6) + 50)))
    # shellcheck disable=SC2086
    near $got "$2" "$3" "$4"
}

start_xvfb 1280x1024 || exit 1
XDG_CONFIG_HOME=$scratch/config "$program" "$pictures" &
APP_PID=$!
id=$(find_window "Lumigrid v$version") || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$id")"
CX=$X
CY=$((Y + HEIGHT - 688)) # the menu bar sits above the client area
shot=$shots/package-window.png
for _ in $(seq 100); do
    import -display "$DISPLAY" -window root "$shot" || fail "no screenshot"
    cell_shows 1 255 0 0 && cell_shows 2 0 255 0 && cell_shows 3 0 0 255 && break
    sleep 0.2
done
cell_shows 1 255 0 0 && cell_shows 2 0 255 0 && cell_shows 3 0 0 255 || fail "the thumbnails never showed (see $shot)"
# The pool keeps its helpers running once started, so they are there now.
helpers=$(helper_programs)
echo "decoder helpers running: $helpers"
[ -n "$helpers" ] || fail "no decoder helper is running: the thumbnails were decoded in the program itself"
[ "$helpers" = "$helper" ] || fail "decoder helpers run from $helpers, not the unpacked $helper (the build tree's is $buildhelper)"

"$closer" "$id" || fail "cannot close the window"
wait_exit "$APP_PID" 10 || fail "still running after its window was closed"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
APP_PID=""
stop_xvfb
echo "package: files, Depends, desktop and software-centre entries, icons, manual page; the unpacked program shows thumbnails from its own helper and exits with 0"

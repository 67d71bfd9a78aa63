#!/usr/bin/env bash
# The real binary's viewer on a screen scaled by 2 (QT_SCALE_FACTOR=2, a
# 2560 x 2048 screen of 1280 x 1024 logical pixels): a black and white
# checkerboard of single pixels, 2000 x 1500, fits the screen's device pixels
# as it is and shows as the very same checkerboard in the screenshot, one
# picture pixel per screen pixel, centred: 280 pixels each side, 274 above
# and below. Shrunk to the logical size and enlarged again it would be grey.
# Usage: test_viewer_scaled.sh LUMIGRID X11CLOSE SHOT_FOLDER
set -u
lumigrid=$1 closer=$2 shots=$3
here=$(dirname "$0")
. "$here/xvfb.sh"
convert=/usr/bin/convert


scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$shots" "$scratch/config" "$scratch/pictures"
# Picture 1 is what the first cell shows (the viewer opens on it); Right
# steps to the checkerboard.
$convert -size 600x400 xc:'#ff0000' "$scratch/pictures/1.png"
$convert -size 2000x1500 pattern:gray50 "$scratch/pictures/2.png"
board_left=280 board_top=274

red="255 0 0" black="0 0 0" white="255 255 255"

start_xvfb 2560x2048 || exit 1
QT_SCALE_FACTOR=2 XDG_CONFIG_HOME=$scratch/config "$lumigrid" "$scratch/pictures" &
APP_PID=$!
id=$(find_window "Lumigrid v1.0.1") || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$id")"
# Screen pixels: the client area is 688 logical pixels high, under the menu bar.
CX=$X
CY=$(( Y + HEIGHT - 2 * 688 ))
cell_x=$(( CX + 2 * (20 + 50) )) cell_y=$(( CY + 2 * (14 + 50) ))
wait_pixel "$cell_x" "$cell_y" "$red" || fail "the first picture never reached its cell"

xdotool mousemove "$cell_x" "$cell_y" click 1
viewer=""
for _ in $(seq 50); do viewer=$(viewer_shown); [ -n "$viewer" ] && break; sleep 0.1; done
[ -n "$viewer" ] || fail "no viewer after a click on a filled cell"
wait_pixel 1280 1024 "$red" || fail "the viewer never showed the first picture"
eval "$(xdotool getwindowgeometry --shell "$viewer")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "0,0,2560,2048" ] || fail "the viewer is ${WIDTH}x${HEIGHT} at $X,$Y, not the whole screen"

xdotool key Right
wait_pixel "$board_left" "$board_top" "$black" || fail "Right did not show the checkerboard at $board_left,$board_top"
sleep 0.3
shot=$shots/viewer-scaled.png
shoot "$shot"
$convert "$shot" -crop "2000x1500+$board_left+$board_top" +repage "$scratch/shown.png"
different=$(compare -metric AE "$scratch/shown.png" "$scratch/pictures/2.png" null: 2>&1)
[ "$different" = "0" ] || fail "$different of the checkerboard's pixels differ on the screen"
# Centred, and nothing of it beyond its place: the backdrop on every side.
backdrop=$(pixel "$shot" 10 10)
[ "$backdrop" != "$black" ] && [ "$backdrop" != "$white" ] || fail "the backdrop is ($backdrop)"
right=$(( board_left + 2000 )) bottom=$(( board_top + 1500 ))
[ $(( 2560 - right )) -eq "$board_left" ] && [ $(( 2048 - bottom )) -eq "$board_top" ] || fail "not centred"
for point in "$(( board_left - 1 )) $board_top" "$right $board_top" "$board_left $(( board_top - 1 ))" \
    "$board_left $bottom" "$(( right - 1 )) $bottom" "$right $(( bottom - 1 ))"; do
    # shellcheck disable=SC2086
    [ "$(pixel "$shot" $point)" = "$backdrop" ] || fail "pixel $point is not the backdrop"
done

xdotool mousemove 1280 1024 click 1
for _ in $(seq 50); do [ -z "$(viewer_shown)" ] && break; sleep 0.1; done
[ -z "$(viewer_shown)" ] || fail "a click did not close the viewer"

"$closer" "$id" || fail "cannot close the main window"
wait_exit "$APP_PID" 10 || fail "still running after its window was closed"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
APP_PID=""
stop_xvfb
echo "viewer scaled by 2: the 2000 x 1500 checkerboard shown pixel for pixel at $board_left,$board_top, centred; exit code 0"

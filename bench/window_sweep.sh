#!/bin/sh
# Times a long sweep in the real window on a fresh Xvfb display against the renderer drawing the
# same sweep on a canvas of the same size, one after the other in one run, and prints the ratio.
# The window's time runs from the click on "&View Normal" to the progress bar going away, read
# off the screen every few hundredths of a second (each look takes some of them too): use a sweep
# of several seconds.
# Usage: window_sweep.sh path/to/figures path/to/figures-render [radius phase degree density gravity]
set -u
figures=$1
render=$2
radius=${3:-4000} phase=${4:-4} degree=${5:-4} density=${6:-64} gravity=${7:-1}
for tool in Xvfb xwininfo import convert xdotool bc; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
figures_pid=
cleanup() {
    [ -n "$figures_pid" ] && kill "$figures_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.1; done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

"$figures" >/dev/null 2>&1 &
figures_pid=$!
until xwininfo -name Form1 >"$work/window" 2>/dev/null; do sleep 0.1; done
sleep 1
xwininfo -name Form1 >"$work/window"
left=$(sed -n 's/^ *Absolute upper-left X: *//p' "$work/window")
top=$(sed -n 's/^ *Absolute upper-left Y: *//p' "$work/window")
width=$(sed -n 's/^ *Width: *//p' "$work/window")
height=$(sed -n 's/^ *Height: *//p' "$work/window")

# The progress bar's pixels other than the canvas's black, red and white.
bar_pixels() {
    import -window root -crop "105x16+$((left + 904))+$((top + 696))" +repage "$work/bar.png" 2>/dev/null
    convert "$work/bar.png" -format %c histogram:info:- 2>/dev/null |
        awk '$0 !~ /#000000|#FF0000|#FFFFFF/ { n += $1 } END { print n + 0 }'
}

xdotool mousemove --sync $((left + 500)) $((top + 500))
for field in "19 $radius" "51 $phase" "83 $phase" "147 $degree" "115 $density" "179 $gravity"; do
    xdotool mousemove --sync $((left + 150)) $((top + ${field% *})) click 1
    xdotool key ctrl+a type "${field#* }"
done
sleep 1
xdotool mousemove --sync $((left + 950)) $((top + 540))
start=$(date +%s.%N)
xdotool click 1
# Waits for up to ten minutes for the bar to be shown (shown) or gone (gone).
wait_bar() {
    tries=0
    until { [ "$1" = shown ] && [ "$(bar_pixels)" -gt 200 ]; } || { [ "$1" = gone ] && [ "$(bar_pixels)" -eq 0 ]; }; do
        tries=$((tries + 1))
        [ $tries -gt 20000 ] && { echo "the progress bar was never $1"; exit 1; }
        sleep 0.02
    done
}
wait_bar shown
wait_bar gone
window=$(echo "$(date +%s.%N) - $start" | bc)

start=$(date +%s.%N)
"$render" --size "${width}x$height" --radius "$radius" --phase-x "$phase" --phase-y "$phase" \
    --degree "$degree" --density "$density" --gravity "$gravity" --draw normal --out "$work/r.png"
renderer=$(echo "$(date +%s.%N) - $start" | bc)
echo "View Normal $radius, $phase, $phase, $degree, $density, Gravity $gravity on ${width}x$height:"
echo "window $window s, renderer $renderer s, ratio $(echo "scale=3; $window / $renderer" | bc)"

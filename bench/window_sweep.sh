#!/bin/sh
# Times a long sweep in the real window on a fresh Xvfb display against the renderer drawing the
# same sweep on a canvas of the same size, one after the other in one run, and prints the ratio.
# The window's time runs from the click on "&View Normal" to the progress bar going away, as
# bar_watch sees it: it looks at the bar's few pixels every 5 ms, so that the X server the window
# shares has next to nothing to do for the timing. (Whole-screen grabs at that rate held up the
# window's repaints by tens of milliseconds each.)
# Usage: window_sweep.sh path/to/figures path/to/figures-render [radius phase degree density gravity]
#        (bar_watch is looked for beside figures-render's build folder, in bench/)
set -u
figures=$1
render=$2
watch=$(dirname "$render")/../bench/bar_watch
[ -x "$watch" ] || { echo "missing $watch: build the benchmarks"; exit 1; }
radius=${3:-4000} phase=${4:-4} degree=${5:-4} density=${6:-64} gravity=${7:-1}
for tool in Xvfb xwininfo xdotool bc; do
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

xdotool mousemove --sync $((left + 500)) $((top + 500))
for field in "19 $radius" "51 $phase" "83 $phase" "147 $degree" "115 $density" "179 $gravity"; do
    xdotool mousemove --sync $((left + 150)) $((top + ${field% *})) click 1
    xdotool key ctrl+a type "${field#* }"
done
sleep 1
xdotool mousemove --sync $((left + 950)) $((top + 540))
# The bar's place in the form, 105x16 at (904, 696) of the client area.
"$watch" $((left + 904)) $((top + 696)) 105 16 >"$work/watch" 2>"$work/watch.err" &
watch_pid=$!
tries=0
until [ -s "$work/watch" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 "$watch_pid" 2>/dev/null; then
        echo "bar_watch did not start"; grep -v XDG_RUNTIME_DIR "$work/watch.err"; exit 1
    fi
    sleep 0.05
done
start=$(date +%s.%N)
xdotool click 1
wait "$watch_pid" || { grep -v XDG_RUNTIME_DIR "$work/watch.err"; exit 1; }
# A window that died took its bar with it.
kill -0 "$figures_pid" 2>/dev/null || { echo "the window ended during the sweep"; exit 1; }
window=$(echo "$(date +%s.%N) - $start" | bc)

start=$(date +%s.%N)
"$render" --size "${width}x$height" --radius "$radius" --phase-x "$phase" --phase-y "$phase" \
    --degree "$degree" --density "$density" --gravity "$gravity" --draw normal --out "$work/r.png"
renderer=$(echo "$(date +%s.%N) - $start" | bc)
echo "View Normal $radius, $phase, $phase, $degree, $density, Gravity $gravity on ${width}x$height:"
echo "window $window s, renderer $renderer s, ratio $(echo "scale=3; $window / $renderer" | bc)"

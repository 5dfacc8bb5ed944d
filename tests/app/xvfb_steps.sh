#!/bin/sh
# The real program under openbox on a fresh Xvfb display, keys sent as a keyboard sends them: the
# steps Ctrl+Z and Ctrl+Shift+Z go through are those the user made. The window's fitting to the
# screen and its frame at the start is no step: after 5 typed into Radius, Ctrl+Z twice gives the
# start window and one Ctrl+Shift+Z Radius 5 again; 400 typed quickly over it is one step; Clear
# after Ctrl+Z shows the live figure of the texts on a blank canvas. Killed, the next start shows the
# same window and Ctrl+Z goes on from there; after a clean close the next start is fresh. Each canvas is checked
# against figures-render's replay of a recipe written out here.
# Usage: xvfb_steps.sh path/to/figures path/to/figures-render
set -u
figures=$1
render=$2
for tool in Xvfb xwininfo xprop import convert compare xdotool openbox; do
    command -v "$tool" >/dev/null ||
        { echo "missing $tool (packages xvfb, x11-utils, imagemagick, xdotool, openbox)"; exit 1; }
done

. "$(dirname "$0")/display.sh"
start_display
start_window_manager openbox

start_figures() {
    "$figures" >"$work/figures.log" 2>&1 &
    figures_pid=$!
    pids="$pids $figures_pid"
}
start_figures

# The window fitted to the screen with openbox's frame round it.
fitted() {
    xwininfo -name Form1 >"$work/window" 2>/dev/null || return 1
    set -- $(xprop -name Form1 _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,) 0 0 0 0
    left=$(field "Absolute upper-left X")
    top=$(field "Absolute upper-left Y")
    width=$(field Width)
    height=$(field Height)
    [ "$1,$3" != 0,0 ] && [ "$((left - $1)),$((top - $3))" = 0,0 ] &&
        [ "$((left + width + $2)),$((top + height + $4))" = 1280,1024 ]
}
until_true fitted || { echo "the window does not fit the screen in its frame"; alive "at the start"; exit 1; }

start="live 90 1 1 1 16 0"
five="live 5 1 1 1 16 0"
expect "the start figure, the window fitted in its frame" "$start"
click 150 19  # Radius
xdotool key ctrl+a type 5
expect "Radius 5 typed" "$start" "$five"
xdotool key ctrl+z
expect "Ctrl+Z: the start window" "$start"
xdotool key ctrl+z
sleep 0.5
expect "Ctrl+Z again: still the start window" "$start"
xdotool key ctrl+shift+z
expect "one Ctrl+Shift+Z: Radius 5 again" "$start" "$five"
xdotool key ctrl+a
xdotool type --delay 120 400
expect "400 typed quickly over it" "$start" "$five" "live 4 1 1 1 16 0" "live 40 1 1 1 16 0" \
    "live 400 1 1 1 16 0"
xdotool key ctrl+z
expect "one Ctrl+Z: the Radius 5 window" "$start" "$five"
click 950 676  # Clear
expect "Clear: the live figure of Radius 5 on a blank canvas" "$five"
# Killed: the next start shows the same window, and its history goes on.
sleep 1  # the journal's writes are synced within a fifth of a second
kill -9 "$figures_pid"
wait "$figures_pid" 2>/dev/null
start_figures
until_true fitted || { echo "the restarted window does not fit the screen"; alive "at the restart"; exit 1; }
expect "killed and started again: the same window" "$five"
xdotool key ctrl+z
expect "Ctrl+Z: the picture before Clear" "$start" "$five"
xdotool key ctrl+z
click 950 676
expect "Ctrl+Z, then Clear: the live figure of the start texts on a blank canvas" "$start"
alive "before the close"
# A clean close ends the journal: the next start is the fresh start.
xdotool key alt+F4
TRIES=100 until_true sh -c "! kill -0 $figures_pid 2>/dev/null" || { echo "alt+F4 did not close the window"; exit 1; }
wait "$figures_pid" 2>/dev/null
[ -z "$(ls -A "$XDG_STATE_HOME/figures" 2>/dev/null)" ] ||
    { echo "a journal is left after a clean close:"; ls -l "$XDG_STATE_HOME/figures"; exit 1; }
start_figures
until_true fitted || { echo "the window does not fit the screen after the close"; alive "at the fresh start"; exit 1; }
expect "closed and started again: the fresh start" "$start"
alive "at the end"
exit 0

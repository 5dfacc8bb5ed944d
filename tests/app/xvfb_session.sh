#!/bin/sh
# The real program on a fresh Xvfb display, with keys sent as a keyboard sends them: a busy window
# loses nothing and never blocks.
# - Ctrl+S to a FIFO whose reader never reads: the window goes on repainting, and Esc stops the
#   save; to one whose reader reads 100 bytes and goes: a message, and the window lives on.
# - Radius typed at 12 ms a key while the figures of its prefixes draw in slices (Density 1,
#   Gravity 15), then Clear: the live figure is the whole number's, as figures-render draws it.
# And its history: typing 400 into Radius draws the figures of 4, 40 and 400, and Ctrl+Z (the
# input still focused) takes back all three keys, typed quickly; of 45 typed slowly it takes back
# the last key; Clear shows the live figure of the texts, and Ctrl+Z brings the cleared picture
# back and Ctrl+Shift+Z clears it again; after Ctrl+Z a sweep reads the restored texts; the
# picture saved with Ctrl+S replays with figures-render --replay to the same pixels. Each picture is checked
# against figures-render's replay of a recipe written out here.
# Usage: xvfb_session.sh path/to/figures path/to/figures-render
set -u
figures=$1
render=$2
for tool in Xvfb xwininfo import convert compare display xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool (packages xvfb, x11-utils, imagemagick, xdotool)"; exit 1; }
done

. "$(dirname "$0")/display.sh"
start_display

"$figures" >"$work/figures.log" 2>&1 &
figures_pid=$!
pids="$pids $figures_pid"

window_up() { xwininfo -name Form1 >"$work/window" 2>/dev/null; }
until_true window_up || { echo "no window named Form1"; exit 1; }
left=$(field "Absolute upper-left X")
top=$(field "Absolute upper-left Y")
width=$(field Width)
height=$(field Height)

colour_at() {
    import -window root "$work/shot.png" 2>/dev/null
    convert "$work/shot.png" -format "%[hex:p{$((left + $1)),$((top + $2))}]" info:- 2>/dev/null
}
start_figure() { [ "$(colour_at 640 340)" = FF0000 ]; }
until_true start_figure || { echo "the start figure is not drawn"; exit 1; }

# Clicks a client-area point.
dialog_up() { xdotool search --onlyvisible --name '^Save the picture$' >/dev/null 2>&1; }
dialog_gone() { ! dialog_up; }
# Ctrl+S, then the FIFO's name in the save dialog; the FIFO exists, so the dialog asks first.
save_to() {
    xdotool key ctrl+s
    until_true dialog_up || { echo "no save dialog"; exit 1; }
    xdotool key ctrl+a type "$1"
    xdotool key Return
    sleep 0.5
    dialog_up && xdotool key alt+y
    until_true dialog_gone || { echo "the save dialog stays"; exit 1; }
}

# Without a window manager a click makes the window the active one, which its shortcuts want.
xdotool mousemove --sync $((left + 600)) $((top + 900)) click 1

# --- A reader that never reads ------------------------------------------------------------------
mkfifo "$work/stalled.ppm"
sleep 300 <"$work/stalled.ppm" &
pids="$pids $!"
save_to "$work/stalled.ppm"
saving() { [ "$(colour_at 950 722)" != 000000 ]; }
until_true saving || { echo "no Saving note"; exit 1; }
# Another window over the figure, then gone: the window repaints what it covered.
convert -size 300x300 xc:'#00FF00' "$work/cover.png"
display -geometry "+$((left + 500))+$((top + 200))" "$work/cover.png" &
cover_pid=$!
pids="$pids $cover_pid"
covered() { [ "$(colour_at 640 340)" = 00FF00 ]; }
until_true covered || { echo "the covering window did not show"; exit 1; }
kill "$cover_pid"
until_true start_figure || { echo "not repainted while saving: $(colour_at 640 340)"; exit 1; }
saving || { echo "the save ended by itself"; exit 1; }
echo "saving to a FIFO that is not read: the window repaints"
# Without a window manager nothing gives the window the focus back after the dialog: a click does.
click 600 900
xdotool key Escape
not_saving() { ! saving; }
until_true not_saving || { echo "Esc did not stop the save"; exit 1; }
alive "after the save to a FIFO that is not read"
echo "Esc stopped the save; the window lives"

# --- A reader that goes early --------------------------------------------------------------------
mkfifo "$work/short.ppm"
head -c 100 <"$work/short.ppm" >/dev/null &
pids="$pids $!"
save_to "$work/short.ppm"
report_up() { xdotool search --onlyvisible --name '^Figures$' >/dev/null 2>&1; }
until_true report_up || { echo "no message for the broken pipe"; alive "after the broken pipe"; exit 1; }
alive "after the broken pipe"
xdotool key Return
report_gone() { ! report_up; }
until_true report_gone || { echo "the message stays"; exit 1; }
echo "a FIFO whose reader went early: a message, and the window lives"

# --- Keys typed while the figures of their prefixes draw -----------------------------------------
click 600 900
click 150 115  # Density
xdotool key ctrl+a type 1
click 150 179  # Gravity
xdotool key ctrl+a type 15
click 150 19   # Radius
xdotool key ctrl+a
xdotool type --delay 12 20000000
click 950 676  # Clear
"$render" --size "${width}x$height" --radius 20000000 --density 1 --gravity 15 \
    --out "$work/expected.png" || { echo "figures-render failed"; exit 1; }
TRIES=1200 until_true matches || { echo "the live figure is not Radius 20000000's: $differ pixels differ"; exit 1; }
alive "after the typing"
echo "typed while drawing: the live figure is Radius 20000000's"

# --- The history ----------------------------------------------------------------------------------
# expect WHAT STEP... (display.sh) after a Clear: a recipe's canvas starts black, as a Clear leaves
# the window's.
start="live 90 1 1 1 16 0"
click 150 19   # Radius
xdotool key ctrl+a type 90
click 150 115  # Density
xdotool key ctrl+a type 16
click 150 179  # Gravity
xdotool key ctrl+a type 0
click 950 676  # Clear
expect "Clear, then the start figure" "$start"
click 150 19
xdotool key ctrl+a
xdotool type --delay 150 400
expect "typing 400 draws the figures of 4, 40 and 400" "$start" "live 4 1 1 1 16 0" \
    "live 40 1 1 1 16 0" "live 400 1 1 1 16 0"
xdotool key ctrl+z
expect "Ctrl+Z in the input takes back the keys typed quickly, at once" "$start"
xdotool key ctrl+a
xdotool type --delay 2600 45  # xdotool waits half the delay between the presses
expect "typing 45 slowly draws the figures of 4 and 45" "$start" "live 4 1 1 1 16 0" \
    "live 45 1 1 1 16 0"
xdotool key ctrl+z
expect "Ctrl+Z takes back the figure of the last key typed slowly" "$start" "live 4 1 1 1 16 0"
click 950 676
# After an undo too, Clear wakes the live view: the figure of the texts on the cleared canvas.
expect "Clear, then the figure of Radius 4" "live 4 1 1 1 16 0"
xdotool key ctrl+z
expect "Ctrl+Z brings the cleared picture back" "$start" "live 4 1 1 1 16 0"
xdotool key ctrl+shift+z
expect "Ctrl+Shift+Z clears it again, with the figure" "live 4 1 1 1 16 0"
xdotool key ctrl+z
click 950 540  # View Normal, with Radius 4 as Ctrl+Z left it
expect "after Ctrl+Z the sweep reads the restored texts" "$start" "live 4 1 1 1 16 0" \
    "normal 4 1 1 1 16 0" "live 4 1 1 1 16 0"

# --- The saved picture replays ----------------------------------------------------------------------
save_new() {
    xdotool key ctrl+s
    until_true dialog_up || { echo "no save dialog"; exit 1; }
    xdotool key ctrl+a type "$1"
    xdotool key Return
    until_true dialog_gone || { echo "the save dialog stays"; exit 1; }
}
save_new "$work/saved.png"
saved() { [ -s "$work/saved.png" ]; }
until_true saved || { echo "no picture saved"; exit 1; }
sleep 0.5
"$render" --replay "$work/saved.png" --out "$work/replayed.png" ||
    { echo "the saved picture does not replay"; exit 1; }
differ=$(compare -metric AE "$work/saved.png" "$work/replayed.png" null: 2>&1)
[ "$differ" = 0 ] || { echo "the replay differs from the saved picture in $differ pixels"; exit 1; }
echo "the picture saved with Ctrl+S replays to the same pixels"
alive "at the end"
exit 0

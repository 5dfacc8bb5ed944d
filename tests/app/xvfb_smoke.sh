#!/bin/sh
# Starts the real program on a fresh Xvfb display, as a user would, and checks the screen: the
# window, its frame included, fills the screen, it carries its icon, the start figure is drawn in
# its client area and the inputs show their colours. Then a long sweep: the progress bar shows,
# the picture grows, the window repaints when another window over it goes away, and Esc ends the
# sweep. With openbox, all of it under that window manager, which frames the window.
# Usage: xvfb_smoke.sh path/to/figures [openbox]
set -u
figures=$1
wm=${2:-}
for tool in Xvfb xwininfo xprop import identify convert display xdotool $wm; do
    command -v "$tool" >/dev/null ||
        { echo "missing $tool (packages xvfb, x11-utils, imagemagick, xdotool, openbox)"; exit 1; }
done

. "$(dirname "$0")/display.sh"
start_display
[ -n "$wm" ] && start_window_manager "$wm"

"$figures" >"$work/figures.log" 2>&1 &
figures_pid=$!
pids="$pids $figures_pid"

tries=0
until xwininfo -name Form1 >"$work/window" 2>/dev/null; do
    tries=$((tries + 1))
    kill -0 "$figures_pid" 2>/dev/null || { echo "figures ended early"; cat "$work/figures.log"; exit 1; }
    [ $tries -gt 200 ] && { echo "no window named Form1"; exit 1; }
    sleep 0.1
done

# Client-area points and the colour (RRGGBB) each must show; the screen offset is added later.
cat >"$work/expected" <<'LIST'
640 340 FF0000 red point of sample 0
310 402 FFFFFF white point of sample 0
730 254 FF0000 red point of sample 17
600 250 000000 black background
167 115 800000 Density input, maroon
167 147 008080 Degree input, teal
167 83 C0DCC0 Angle Phase (Y) input, money green
LIST
wanted=$(cut -d ' ' -f 3 "$work/expected" | tr '\n' ' ')

tries=0
while :; do
    xwininfo -name Form1 >"$work/window" 2>/dev/null
    left=$(field "Absolute upper-left X")
    top=$(field "Absolute upper-left Y")
    format=
    while read -r x y _; do
        format="$format%[hex:p{$((left + x)),$((top + y))}] "
    done <"$work/expected"
    import -window root "$work/shot.png" 2>/dev/null
    seen=$(identify -format "$format" "$work/shot.png" 2>/dev/null)
    [ "$seen" = "$wanted" ] && break
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
        echo "client area at $left,$top; the points, and the colours seen:"
        cat "$work/expected"
        echo "$seen"
        exit 1
    fi
    sleep 0.2
done

# The frame (left, right, top and bottom margins from _NET_FRAME_EXTENTS, none without a window
# manager) around the client area must lie on the 1280x1024 screen and fill it. A window manager
# announces its frame after the window is mapped, and the window fits itself again then.
frame() {
    xwininfo -name Form1 >"$work/window" 2>/dev/null
    set -- $(xprop -name Form1 _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,) 0 0 0 0
    left=$(field "Absolute upper-left X")
    top=$(field "Absolute upper-left Y")
    width=$(field Width)
    height=$(field Height)
    frame="$((left - $1)),$((top - $3)) to $((left + width + $2)),$((top + height + $4))"
    [ "$frame" = "0,0 to 1280,1024" ]
}
tries=0
until frame; do
    tries=$((tries + 1))
    [ $tries -gt 50 ] &&
        { echo "the window's frame, $frame, does not fill the screen 0,0 to 1280,1024"; exit 1; }
    sleep 0.2
done
echo "window Form1: client area at $left,$top, $width x $height, frame $frame; pixels as expected"
[ -n "$wm" ] && [ "$left,$top" = 0,0 ] && { echo "$wm put no frame round the window"; exit 1; }

# The window's own icon, from 16x16 to 128x128 (openbox puts a 48x48 one on windows without).
icons=$(xprop -name Form1 _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
case $icons in
*"Icon (16 x 16)"*"Icon (128 x 128)"*) echo "window icon: $icons" ;;
*) echo "the window lacks its icons (_NET_WM_ICON): $icons"; exit 1 ;;
esac

# --- A long sweep -------------------------------------------------------------------------------

# Counts the pixels of the client rectangle "WIDTHxHEIGHT+X+Y" whose colour does not match the
# pattern; -1 when the screen could not be read.
count_not() {
    size=${2%%+*}
    x=$(echo "$2" | cut -d+ -f2)
    y=$(echo "$2" | cut -d+ -f3)
    import -window root "$work/shot.png" 2>/dev/null
    convert "$work/shot.png" -crop "$size+$((left + x))+$((top + y))" +repage \
        -format %c histogram:info:- 2>/dev/null |
        awk -v all=$((${size%x*} * ${size#*x})) -v pattern="$1" \
            '{ total += $1 } $0 !~ pattern { n += $1 } END { print total == all ? n + 0 : -1 }'
}
# On the canvas only the progress bar (and the other controls) has colours other than the
# sweep's red, white and the black background.
foreign() { count_not '#000000|#FF0000|#FFFFFF' "$1"; }
drawn() { count_not '#000000' "$1"; }
colour_at() {
    import -window root "$work/shot.png" 2>/dev/null
    identify -format "%[hex:p{$((left + $1)),$((top + $2))}]" "$work/shot.png" 2>/dev/null
}
bar=105x16+904+696
canvas=880x680+0+200  # below the inputs, left of the buttons
until_true() {  # tries a condition for up to 10 s
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -gt 50 ] && return 1
        sleep 0.2
    done
}
bar_shown() { [ "$(foreign $bar)" -gt 200 ]; }
bar_gone() { [ "$(foreign $bar)" -eq 0 ]; }

bar_gone || { echo "a progress bar before any sweep"; exit 1; }
# Radius 20000, phases 4, Degree 4, Density 64, Gravity 1: far longer than the checks below take,
# even on all cores (Esc ends it).
xdotool mousemove --sync $((left + 500)) $((top + 500))
for field in "19 20000" "51 4" "83 4" "147 4" "115 64" "179 1"; do
    xdotool mousemove --sync $((left + 150)) $((top + ${field% *})) click 1
    xdotool key ctrl+a type "${field#* }"
done
xdotool mousemove --sync $((left + 950)) $((top + 540)) click 1
until_true bar_shown || { echo "no progress bar during the sweep"; exit 1; }
before=$(drawn $canvas)
sleep 1
after=$(drawn $canvas)
[ "$after" -gt "$before" ] || { echo "the picture does not grow: $before, then $after pixels"; exit 1; }
echo "during the sweep: progress bar shown; $before, then $after pixels drawn"

# Another window over the figure's centre, then gone: the window repaints what it covered (the
# sweep draws no green).
convert -size 300x300 xc:'#00FF00' "$work/cover.png"
display -geometry "+$((left + 500))+$((top + 200))" "$work/cover.png" &
cover_pid=$!
pids="$pids $cover_pid"
covered() { [ "$(colour_at 640 340)" = 00FF00 ]; }
shown_colour() { c=$(colour_at 640 340); [ ${#c} -eq 6 ] && [ "$c" != 00FF00 ]; }
until_true covered || { echo "the covering window did not show"; exit 1; }
kill "$cover_pid"
wait "$cover_pid" 2>/dev/null
cover_pid=
until_true shown_colour || { echo "not repainted after being uncovered: $(colour_at 640 340)"; exit 1; }
bar_shown || { echo "the sweep ended too early to check the repaint"; exit 1; }
echo "repainted after being covered, the sweep still running"

xdotool key Escape
until_true bar_gone || { echo "the progress bar stays after Esc"; exit 1; }
kill -0 "$figures_pid" || { echo "figures ended"; exit 1; }
echo "Esc ended the sweep"
exit 0

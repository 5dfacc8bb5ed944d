#!/bin/sh
# Starts the real program on a fresh Xvfb display, as a user would, and checks the screen: the
# window fills the screen, the start figure is drawn in its client area and the inputs show their
# colours.
# Usage: xvfb_smoke.sh path/to/figures
set -u
figures=$1
for tool in Xvfb xwininfo import identify; do
    command -v "$tool" >/dev/null || { echo "missing $tool (packages xvfb, x11-utils, imagemagick)"; exit 1; }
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

# Xvfb picks a free display number and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

"$figures" >"$work/figures.log" 2>&1 &
figures_pid=$!

tries=0
until xwininfo -name Form1 >"$work/window" 2>/dev/null; do
    tries=$((tries + 1))
    kill -0 "$figures_pid" 2>/dev/null || { echo "figures ended early"; cat "$work/figures.log"; exit 1; }
    [ $tries -gt 200 ] && { echo "no window named Form1"; exit 1; }
    sleep 0.1
done
field() { sed -n "s/^ *$1: *//p" "$work/window"; }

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

width=$(field Width)
height=$(field Height)
echo "window Form1: client area at $left,$top, $width x $height; pixels as expected"
[ "$width" -eq 1280 ] && [ "$height" -eq 1024 ] || { echo "the window does not fill the screen"; exit 1; }
exit 0

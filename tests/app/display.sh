# What the scripts that start the real window share, read with ". display.sh": a folder of the
# test's own ($work, removed at the end, the windows' journals kept in it), the processes started
# (add each to $pids: they are ended at the end, the last started first), a fresh Xvfb display and
# a window manager on it.

work=$(mktemp -d)
# The session's journal of each window started here stays in the test's folder: the ends of
# these runs are kills.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
pids=
cleanup() {
    last=
    for pid in $pids; do
        last="$pid $last"
    done
    for pid in $last; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

until_true() {  # tries a condition for up to $TRIES tenths of a second (default 100)
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -gt "${TRIES:-100}" ] && return 1
        sleep 0.1
    done
}

# A fresh display of 1280x1024 (Xvfb picks a free number and writes it to the descriptor), made
# the one of what runs next.
start_display() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids="$pids $!"
    TRIES=100 until_true test -s "$work/display" ||
        { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# The window manager named (openbox), with no settings of the user's, up once it says so.
start_window_manager() {
    HOME=$work "$1" >"$work/wm.log" 2>&1 &
    pids="$pids $!"
    TRIES=100 until_true sh -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" ||
        { echo "$1 did not start"; cat "$work/wm.log"; exit 1; }
}

# The window started, once the script has found it: xwininfo's answer in $work/window, its client
# area at $left, $top (and $height), its process $figures_pid, what it should show in
# $work/expected.png.
field() { sed -n "s/^ *$1: *//p" "$work/window"; }
alive() { kill -0 "$figures_pid" 2>/dev/null || { echo "figures ended: $1"; cat "$work/figures.log"; exit 1; }; }
click() { xdotool mousemove --sync $((left + $1)) $((top + $2)) click 1; }
# The canvas below the inputs and left of the buttons, where the figures lie, against the same
# part of $work/expected.png ($differ: the pixels that differ).
matches() {
    import -window root "$work/shot.png" 2>/dev/null
    convert "$work/shot.png" -crop "880x$((height - 200))+$left+$((top + 200))" +repage \
        "$work/seen.png"
    convert "$work/expected.png" -crop "880x$((height - 200))+0+200" +repage "$work/wanted.png"
    differ=$(compare -metric AE "$work/seen.png" "$work/wanted.png" null: 2>&1)
    [ "$differ" = 0 ]
}
# expect WHAT STEP...: the canvas shows what a recipe of these steps draws on a black canvas of
# the window's $width x $height, drawn by $render; else the script fails.
expect() {
    what=$1
    shift
    { echo "Figures recipe 1"; echo "canvas $width $height"
      for step in "$@"; do echo "$step"; done; } >"$work/recipe.txt"
    "$render" --replay "$work/recipe.txt" --out "$work/expected.png" ||
        { echo "figures-render --replay failed"; cat "$work/recipe.txt"; exit 1; }
    TRIES=300 until_true matches || { echo "$what: $differ pixels differ from"; cat "$work/recipe.txt"; exit 1; }
    echo "$what"
}

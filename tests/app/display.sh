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

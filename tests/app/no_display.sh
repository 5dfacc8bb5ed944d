#!/bin/sh
# Without a display, or with one that cannot be reached, or without Qt's platform plugin for the
# session, the program ends at once with its own message, which points to the renderer (and to
# the package to install). --version needs no display at all; a mistyped FIGURES_SAMPLES is
# refused before any display is looked for.
# Usage: no_display.sh path/to/figures VERSION
set -u
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1" --version)
status=$?
version=$(echo "$version" | head -n 1)
[ "$status" -eq 0 ] && [ "$version" = "figures $2" ] ||
    { echo "figures --version said '$version' with status $status"; exit 1; }
check() {
    status=$1
    message=$2
    echo "$message"
    [ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
    case $message in
    *figures-render*) ;;
    *) echo "the message does not mention figures-render"; exit 1 ;;
    esac
    case $message in
    *"Reinstalling the application"*) echo "Qt's own message came instead"; exit 1 ;;
    esac
}

message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
check $? "$message"

# A display that no server answers.
n=77
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
message=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$n" "$1" 2>&1)
check $? "$message"
case $message in
*"no display could be reached"*) ;;
*) echo "the message does not say the display could not be reached"; exit 1 ;;
esac

# A mistyped FIGURES_SAMPLES ends the program before any window, naming the variable's values.
message=$(FIGURES_SAMPLES=X87 "$1" 2>&1)
status=$?
[ "$status" -eq 2 ] || { echo "FIGURES_SAMPLES=X87: exit status $status, expected 2"; exit 1; }
case $message in
*'FIGURES_SAMPLES="X87"'*"x87, sse2, avx2 or avx512"*) ;;
*) echo "FIGURES_SAMPLES=X87: the message does not name the levels: $message"; exit 1 ;;
esac

# A Wayland session on a system without Qt's Wayland plugin (which also reaches no X display).
if ls /usr/lib/*/qt6/plugins/platforms/libqwayland* >/dev/null 2>&1; then
    echo "skipped the Wayland case: Qt's Wayland plugin is installed"
    exit 0
fi
message=$(env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-77 \
    "$1" 2>&1)
check $? "$message"
case $message in
*'no platform plugin "wayland"'*qt6-wayland*) exit 0 ;;
*) echo "the message does not name the missing plugin and its package qt6-wayland"; exit 1 ;;
esac

#!/bin/sh
# Without a display, or with one that cannot be reached, the program ends at once with its own
# message, which points to the renderer.
# Usage: no_display.sh path/to/figures
set -u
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
*"no display could be reached"*) exit 0 ;;
*) echo "the message does not say the display could not be reached"; exit 1 ;;
esac

#!/bin/sh
# Without a display the program ends at once with a message that points to the renderer.
# Usage: no_display.sh path/to/figures
set -u
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
status=$?
echo "$message"
[ $status -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
case $message in
*figures-render*) exit 0 ;;
*) echo "the message does not mention figures-render"; exit 1 ;;
esac

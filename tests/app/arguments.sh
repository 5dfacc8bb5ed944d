#!/bin/sh
# The command line: the answers and usage errors need no display and open no window; Qt's own
# options reach Qt; a picture named opens onto the canvas of the real window (on a fresh Xvfb
# display), whose class is the desktop entry's, and Ctrl+Q then ends it with status 0.
# Usage: arguments.sh path/to/figures VERSION path/to/README.md
set -u
figures=$1
version=$2
readme=$3
. "$(dirname "$0")/display.sh"
fail() { echo "$*"; exit 1; }

# Runs figures without a display: its status, its standard output and its standard error.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$figures" "$@" >"$work/out" 2>"$work/err"; }
usage_error() {  # message, arguments...
    message=$1
    shift
    run "$@"
    status=$?
    printf 'figures: %s\nTry '"'"'figures --help'"'"' for more.\n' "$message" >"$work/wanted"
    [ "$status" -eq 2 ] || fail "figures $*: status $status, expected 2"
    [ ! -s "$work/out" ] || fail "figures $*: wrote to standard output"
    cmp -s "$work/err" "$work/wanted" || { cat "$work/err"; fail "figures $*: not the usage error '$message'"; }
    echo "figures $*: $message"
}
usage_error "unknown option --bogus" --bogus
usage_error "unknown option -bogus" -bogus a.png
usage_error "unknown option --bogus" a.png --bogus=1
usage_error "at most one picture to open" a.png b.png
usage_error "missing value after '-platform'" -platform

run --version || fail "figures --version: status $?"
printf 'figures %s\nCopyright (C) 2026 the Figures authors\nLicense: MIT\n' "$version" >"$work/wanted"
cmp -s "$work/out" "$work/wanted" || { cat "$work/out"; fail "figures --version: not its three lines"; }

for help in --help -h; do
    run $help || fail "figures $help: status $?"
    head -n 1 "$work/out" | grep -qx 'Usage: figures \[OPTION\]\.\.\. \[FILE\]' ||
        fail "figures $help: no usage line"
    awk 'length > 80 { exit 1 }' "$work/out" || fail "figures $help: a line wider than 80 columns"
done
# Every row of the README's keys table, its keys and what they do, as --help gives them.
sed -n '/^| key or action |/,/^$/p' "$readme" | sed '1,2d;/^$/d' | tr -d '`' >"$work/rows"
[ -s "$work/rows" ] || fail "no keys table in the README"
tr -s ' \n' ' ' <"$work/out" >"$work/help"
while IFS='|' read -r _ keys what _; do
    keys=$(echo "$keys" | sed 's/^ *//;s/ *$//')
    what=$(echo "$what" | sed 's/^ *//;s/ *$//')
    grep -qF -- " $keys $what " "$work/help" || fail "--help lacks the README's row '$keys'"
done <"$work/rows"
echo "--help and --version answer without a display; --help has the README's keys table"
# In German where the user's language is German, within 80 columns as well; and English for a
# language Figures has no translation for.
env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL LANG=de_DE.UTF-8 LANGUAGE=de "$figures" --help >"$work/out" ||
    fail "figures --help in German: status $?"
head -n 1 "$work/out" | grep -qx 'Aufruf: figures \[OPTION\]\.\.\. \[DATEI\]' ||
    { head -n 3 "$work/out"; fail "figures --help in German: no German usage line"; }
grep -qx '  Strg+S' "$work/out" || fail "figures --help in German: no German keys table"
[ "$(LC_ALL=C.UTF-8 wc -L <"$work/out")" -le 80 ] ||
    fail "figures --help in German: a line wider than 80 columns"
env -u DISPLAY -u WAYLAND_DISPLAY -u LC_ALL LANG=ja_JP.UTF-8 LANGUAGE=ja "$figures" --help >"$work/out"
head -n 1 "$work/out" | grep -qx 'Usage: figures \[OPTION\]\.\.\. \[FILE\]' ||
    fail "figures --help in Japanese: not the English usage line"
echo "--help in German with LANGUAGE=de, in English for a language without a translation"

# Qt takes -platform for itself, before QT_QPA_PLATFORM: a platform it lacks is named, given as
# two arguments or as -platform=NAME.
for form in "-platform nosuchplatform" "-platform=nosuchplatform" "--platform=nosuchplatform"; do
    # shellcheck disable=SC2086 # the form is one or two arguments
    run $form
    status=$?
    [ "$status" -eq 1 ] || fail "figures $form: status $status, expected 1"
    grep -q 'no platform plugin "nosuchplatform"' "$work/err" || { cat "$work/err"; fail "$form did not reach Qt"; }
done
# Without a display, -platform offscreen is a platform that needs none: the program runs.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$figures" -platform offscreen \
    >"$work/offscreen.log" 2>&1 &
offscreen_pid=$!
pids="$pids $offscreen_pid"
sleep 2
if ! kill -0 "$offscreen_pid" 2>/dev/null; then
    wait "$offscreen_pid"
    status=$?
    cat "$work/offscreen.log"
    fail "figures -platform offscreen ended within 2 s, status $status"
fi
kill "$offscreen_pid"
echo "-platform reaches Qt"

# --- The real window ----------------------------------------------------------------------------
for tool in Xvfb xwininfo xprop import convert compare xdotool; do
    command -v "$tool" >/dev/null || fail "missing $tool (packages xvfb, x11-utils, imagemagick, xdotool)"
done
start_display

# A gradient of 600x400, no colour of which the window draws itself.
convert -size 600x400 gradient:'#0000FF-#00FF00' -depth 8 "PNG24:$work/picture.png"
"$figures" "$work/picture.png" >"$work/figures.log" 2>&1 &
figures_pid=$!
pids="$pids $figures_pid"
window_up() { xwininfo -name Form1 >"$work/window" 2>/dev/null; }
until_true window_up || fail "no window named Form1"
left=$(field "Absolute upper-left X")
top=$(field "Absolute upper-left Y")
# The picture right of the inputs, where no control covers the canvas.
convert "$work/picture.png" -crop 400x400+200+0 +repage "$work/wanted.png"
shown() {
    import -window root "$work/shot.png" 2>/dev/null
    convert "$work/shot.png" -crop "400x400+$((left + 200))+$top" +repage "$work/seen.png"
    differ=$(compare -metric AE "$work/seen.png" "$work/wanted.png" null: 2>&1)
    [ "$differ" = 0 ]
}
until_true shown || fail "the picture is not on the canvas: $differ pixels differ"
echo "figures PICTURE: the picture is on the canvas"

xprop -name Form1 WM_CLASS | grep -qx 'WM_CLASS(STRING) = "figures", "figures"' ||
    fail "the window's class is not the desktop entry's: $(xprop -name Form1 WM_CLASS)"
grep -qx 'StartupWMClass=figures' "$(dirname "$readme")/data/figures.desktop" ||
    fail "the desktop entry names another class"

# Without a window manager a click makes the window the active one, which its shortcuts want.
xdotool mousemove --sync $((left + 600)) $((top + 900)) click 1
xdotool key ctrl+q
ended() { ! kill -0 "$figures_pid" 2>/dev/null; }
until_true ended || fail "Ctrl+Q did not close the window"
wait "$figures_pid"
status=$?
[ "$status" -eq 0 ] || { cat "$work/figures.log"; fail "after Ctrl+Q: status $status, expected 0"; }
echo "Ctrl+Q closed the window with status 0"

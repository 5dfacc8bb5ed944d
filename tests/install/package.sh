#!/usr/bin/env bash
# `cpack -G DEB` builds the package figures at the project's version with computed library
# dependencies; lintian finds no error and no warning in it; unpacked, it holds exactly the files
# of files.txt under usr/, its changelog starts at the project's version, and its figures-render,
# run from another folder, draws the start figure as the build's renderer does.
#   package.sh BUILD_DIR files.txt FIGURES_RENDER VERSION
set -euo pipefail
build=$1 expected=$2 render=$3 version=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

log=$(cd "$build" && "${CPACK:-cpack}" -G DEB -B "$tmp/out" 2>&1) || { echo "$log"; exit 1; }
debs=("$tmp"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "$log"; echo "no single .deb made"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
failed=0
check() { # check WHAT VALUE PATTERN: VALUE matches the extended regular expression PATTERN
    grep -qE "$3" <<<"$2" || { echo "$1 is '$2', expected to match '$3'"; failed=1; }
}
check Package "$(field Package)" '^figures$'
check Version "$(field Version)" "^${version//./\\.}$"
check Depends "$(field Depends)" 'libqt6widgets6 \(>= [0-9.]+\)'
check Depends "$(field Depends)" 'libc6 \(>= [0-9.]+\)'
check Maintainer "$(field Maintainer)" '^[^<]+ <[^>]+@[^>]+>$'
# A one-line summary, then an extended description on indented lines.
check Description "$(field Description | sed -n 1p)" '^[a-z].+'
check Description "$(field Description | sed -n 2p)" '^ [A-Z].+'
check Recommends "$(field Recommends)" '^qt6-wayland$'
[[ $failed -eq 0 ]] || exit 1

# Informational tags (I:) are allowed: bindnow, for one, is not among Debian's default flags.
status=0
report=$(lintian "$deb" 2>&1) || status=$?
if [[ $status -ne 0 ]] || grep -qE '^[EW]:' <<<"$report"; then
    echo "lintian exited with $status:"
    echo "$report"
    exit 1
fi

dpkg-deb -x "$deb" "$tmp/root"
diff -u <(sed 's|^|usr/|' "$expected") \
    <(cd "$tmp/root" && find . -type f -o -type l | sed 's|^\./||' | sort)

top=$(zcat "$tmp/root/usr/share/doc/figures/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $top == "$version" ]] || { echo "the changelog starts at $top, not at $version"; exit 1; }

mkdir "$tmp/elsewhere"
(cd "$tmp/elsewhere" && "$tmp/root/usr/bin/figures-render" --out start.png)
"$render" --out "$tmp/reference.png"
cmp "$tmp/elsewhere/start.png" "$tmp/reference.png"
# Sample 0 of the start figure: the red pixel (640, 340) and the white pixel (310, 402).
for pixel in '640,340 srgb(255,0,0)' '310,402 srgb(255,255,255)'; do
    at=${pixel% *}
    colour=$(convert "$tmp/elsewhere/start.png" -format "%[pixel:p{$at}]" info:)
    [[ $colour == "${pixel#* }" ]] || { echo "pixel ($at) is $colour, not ${pixel#* }"; exit 1; }
done

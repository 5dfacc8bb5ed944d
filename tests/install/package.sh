#!/usr/bin/env bash
# `cpack -G DEB` builds the package figures at the project's version with only the library
# dependencies the binaries have; built again a second later it is the same, byte for byte, every
# time in it the last commit's (the changelog's outside a git checkout); lintian finds no tag in
# it, not even an informational one; unpacked, it holds exactly the files of files.txt under usr/,
# its copyright file and metainfo give the MIT licence of LICENSE, its changelog starts at the
# project's version, and its figures-render, run from another folder, draws the start figure as
# the build's renderer does.
#   package.sh SOURCE_DIR BUILD_DIR files.txt FIGURES_RENDER VERSION
set -euo pipefail
source=$1 build=$2 expected=$3 render=$4 version=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

package() { # package DIR: builds the package in DIR and prints its path
    local log debs
    log=$(cd "$build" && "${CPACK:-cpack}" -G DEB -B "$1" 2>&1) || { echo "$log" >&2; return 1; }
    debs=("$1"/*.deb)
    [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] ||
        { echo "$log" >&2; echo "no single .deb made in $1" >&2; return 1; }
    echo "${debs[0]}"
}
deb=$(package "$tmp/out")
# A second later, so that a time taken from the clock would differ.
sleep 1
again=$(package "$tmp/again")
cmp "$deb" "$again"

# Every entry of the files' archive has the one time.
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    epoch=$SOURCE_DATE_EPOCH
elif ! epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
    epoch=$(dpkg-parsechangelog -l "$source/data/changelog" -S Timestamp)
fi
times=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{print $4 " " $5}' |
    sort -u)
[[ $times == "$(TZ=UTC date -d "@$epoch" '+%F %T')" ]] ||
    { echo "the package's times are $times, not those of $epoch"; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
failed=0
check() { # check WHAT VALUE PATTERN: VALUE matches the extended regular expression PATTERN
    grep -qE "$3" <<<"$2" || { echo "$1 is '$2', expected to match '$3'"; failed=1; }
}
check Package "$(field Package)" '^figures$'
check Version "$(field Version)" "^${version//./\\.}$"
check Depends "$(field Depends)" 'libqt6widgets6 \(>= [0-9.]+\)'
check Depends "$(field Depends)" 'libc6 \(>= [0-9.]+\)'
# Each one with the version dpkg-shlibdeps gives: a library the binaries link.
while read -r depends; do
    check "Depends' $depends" "$depends" '^[a-z0-9][a-z0-9.+-]+ \(>= [^)]+\)$'
done < <(field Depends | tr ',' '\n' | sed 's/^ *//')
check Maintainer "$(field Maintainer)" '^[^<]+ <[^>]+@[^>]+>$'
# A one-line summary, then an extended description on indented lines.
check Description "$(field Description | sed -n 1p)" '^[a-z].+'
check Description "$(field Description | sed -n 2p)" '^ [A-Z].+'
check Recommends "$(field Recommends)" \
    '^qt6-wayland, qt6-xdgdesktopportal-platformtheme \| qt6-gtk-platformtheme, qt6-translations-l10n$'
[[ $failed -eq 0 ]] || exit 1

# Informational and pedantic tags too: the binaries bind at start and hold no .comment.
status=0
report=$(lintian --display-info --pedantic "$deb" 2>&1) || status=$?
if [[ $status -ne 0 ]] || grep -qE '^[A-Z]: ' <<<"$report"; then
    echo "lintian exited with $status:"
    echo "$report"
    exit 1
fi

dpkg-deb -x "$deb" "$tmp/root"
diff -u <(sed 's|^|usr/|' "$expected") \
    <(cd "$tmp/root" && find . -type f -o -type l | sed 's|^\./||' | sort)

# The copyright file: all files under Expat, whose text is the one of LICENSE.
copyright=$tmp/root/usr/share/doc/figures/copyright
paragraph() { # paragraph FIELD VALUE: the copyright file's paragraph that starts with FIELD: VALUE
    awk -v first="$1: $2" 'start && $0 == first { on = 1 } on && $0 == "" { exit } on
                           { start = $0 == "" }' start=1 "$copyright"
}
grep -qx 'Copyright: [0-9-]* the Figures authors' <(paragraph Files '*') &&
    grep -qx 'License: Expat' <(paragraph Files '*') ||
    { echo "the copyright file does not put all files under Expat:"; cat "$copyright"; exit 1; }
# Its body and LICENSE from "Permission" on, as words.
words() { tr -s ' \n' '\n\n' | grep -v '^\.\?$'; }
diff -u <(sed -n '/^Permission/,$p' "$source/LICENSE" | words) \
    <(paragraph License Expat | sed 1d | words) ||
    { echo "the copyright file's Expat text is not that of LICENSE"; exit 1; }
grep -q '^Copyright (c) [0-9-]* the Figures authors$' "$source/LICENSE" ||
    { echo "LICENSE names no copyright of the Figures authors"; exit 1; }

# The metainfo: the MIT licence and the developer, whose id is the domain part of the component's.
metainfo=("$tmp"/root/usr/share/metainfo/*.metainfo.xml)
id=$(sed -n 's|^  <id>\(.*\)</id>$|\1|p' "${metainfo[0]}")
for line in '  <project_license>MIT</project_license>' "  <developer id=\"${id%.*}\">" \
    '    <name>the Figures authors</name>'; do
    grep -qxF "$line" "${metainfo[0]}" || { echo "${metainfo[0]} has no line '$line'"; exit 1; }
done
status=0
report=$(appstreamcli validate --no-net "${metainfo[0]}" 2>&1) || status=$?
if [[ $status -ne 0 ]] || grep -qE '^[EW]:' <<<"$report"; then
    echo "appstreamcli validate exited with $status:"
    echo "$report"
    exit 1
fi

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

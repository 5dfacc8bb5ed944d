#!/usr/bin/env bash
# `cmake --install` into an empty prefix gives exactly the files of files.txt; the programs run
# from there, the desktop entry names the installed program and icon, the AppStream metainfo
# validates with the desktop entry it launches, and man finds the pages.
#   install_tree.sh BUILD_DIR files.txt
set -euo pipefail
build=$1 expected=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

# cmake rewrites the build folder's install manifest; one left by an install as root is not ours
# to write, but it is ours to remove.
manifest=$build/install_manifest.txt
[[ ! -e $manifest || -w $manifest ]] || rm -f "$manifest"

log=$("${CMAKE:-cmake}" --install "$build" --prefix "$prefix" 2>&1) || { echo "$log"; exit 1; }
diff -u "$expected" <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)

for program in figures figures-render; do
    [[ -x $prefix/bin/$program ]] || { echo "bin/$program is not executable"; exit 1; }
done
"$prefix/bin/figures-render" --help | grep -q '^Usage: figures-render'

entries=("$prefix"/share/applications/*.desktop)
[[ ${#entries[@]} -eq 1 ]] || { echo "not one desktop entry: ${entries[*]}"; exit 1; }
entry=${entries[0]}
desktop-file-validate "$entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ -x $prefix/bin/${exec_line%% *} ]] || { echo "Exec=$exec_line: no such program"; exit 1; }
icon=$(sed -n 's/^Icon=//p' "$entry")
for file in scalable/apps/$icon.svg 256x256/apps/$icon.png; do
    [[ -f $prefix/share/icons/hicolor/$file ]] || { echo "Icon=$icon: no $file"; exit 1; }
done

for page in figures figures-render; do
    found=$(man -M "$prefix/share/man" -w "$page")
    [[ $found == "$prefix/share/man/man1/$page.1.gz" ]] || { echo "man finds $found"; exit 1; }
done

# The component's id is the desktop entry's name; validate-tree also checks that the entry it
# launches is installed. Screenshots are not fetched.
id=$(basename "$entry" .desktop)
metainfo=$prefix/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$metainfo" || { echo "$metainfo: its id is not $id"; exit 1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    { echo "$metainfo does not launch $id.desktop"; exit 1; }
for check in "validate --no-net $metainfo" "validate-tree --no-net $prefix"; do
    status=0
    report=$(appstreamcli $check 2>&1) || status=$?
    if [[ $status -ne 0 ]] || grep -qE '^[EW]:' <<<"$report"; then
        echo "appstreamcli $check exited with $status:"
        echo "$report"
        exit 1
    fi
done

#!/bin/sh
# Every translation is complete and up to date: lupdate, run over the sources on a copy of each
# .ts file, finds no text the file lacks (it would mark it unfinished) and none it holds that the
# sources no longer have (it would drop it), and no translation is empty.
# Usage: translations_complete.sh path/to/lupdate "a.ts;b.ts" source...
set -u
lupdate=$1
ts_files=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in $(echo "$ts_files" | tr ';' ' '); do
    copy=$work/$(basename "$ts")
    cp "$ts" "$copy"
    "$lupdate" -silent -no-obsolete -locations none "$@" -ts "$copy" || { echo "$ts: lupdate failed"; exit 1; }
    if grep -n 'type="unfinished"' "$copy"; then
        echo "$ts: texts of the sources without a translation (above)"
        status=1
    fi
    if grep -n -E '<translation( [^>]*)?(/>|></translation>)' "$copy"; then
        echo "$ts: empty translations (above)"
        status=1
    fi
    if ! cmp -s "$ts" "$copy"; then
        diff "$ts" "$copy" | head -40
        echo "$ts: not up to date with the sources; run the update_translations target"
        status=1
    fi
    [ "$status" -eq 0 ] && echo "$ts: complete, $(grep -c '<source>' "$ts") texts"
done
exit $status

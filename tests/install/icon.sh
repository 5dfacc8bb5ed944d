#!/usr/bin/env bash
# The committed icons are what data/make-icon.sh draws: the same SVG text, and a 256x256 PNG
# with the same pixels (within rounding of the edges' antialiasing).
#   icon.sh DATA_DIR
set -euo pipefail
data=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash "$data/make-icon.sh" "$tmp"
diff -u "$data/figures.svg" "$tmp/figures.svg"
size=$(identify -format '%wx%h' "$data/figures.png")
[[ $size == 256x256 ]] || { echo "figures.png is $size, not 256x256"; exit 1; }
differing=$(compare -metric AE -fuzz 1% "$data/figures.png" "$tmp/figures.png" null: 2>&1) || true
if [[ $differing != 0 ]]; then
    echo "figures.png differs from the SVG's rendering in $differing pixels"
    exit 1
fi

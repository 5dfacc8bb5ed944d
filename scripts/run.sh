#!/usr/bin/env bash
# Installs what is missing, builds Figures and draws the start figure into a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
out="$PWD/figures.png"
build/tools/figures-render --out "$out"
echo "The start figure is in $out"

#!/usr/bin/env bash
# Configures and builds Figures in a build folder (default: build), in Release unless told otherwise.
#   scripts/build.sh [BUILD_DIR] [extra cmake options...]
# Configuring is quiet when it succeeds; when it fails, its whole output is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
status=0
log=$(cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" 2>&1) || status=$?
if [[ $status -ne 0 ]]; then
    printf '%s\n' "$log" >&2
    echo "scripts/build.sh: configuring $dir failed (cmake exited with $status)" >&2
    exit "$status"
fi
cmake --build "$dir" -j "$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds Figures and runs the whole test suite.
#   scripts/test.sh             the Release build, in build/
#   scripts/test.sh --sanitize  with AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests

if [[ "${1:-}" == "--sanitize" ]]; then
    dir=build-sanitize
    bash scripts/build.sh "$dir" -DFIGURES_SANITIZE=ON -DFIGURES_BUILD_BENCH=OFF
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp"
else
    dir=build
    bash scripts/build.sh "$dir"
fi
cd "$dir"
ctest --output-on-failure --timeout 600 -j "$(nproc)"

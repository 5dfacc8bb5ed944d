#!/usr/bin/env bash
# Installs what is missing, builds Figures and runs the whole test suite.
#   scripts/test.sh             the Release build, in build/
#   scripts/test.sh --sanitize  with AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
# Any other argument is refused with the usage and exit status 2, before anything is installed
# or built.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: bash scripts/test.sh [--sanitize]"
sanitize=false
case "$#:${1:-}" in
0:) ;;
1:--sanitize) sanitize=true ;;
1:--help | 1:-h)
    echo "$usage"
    exit 0
    ;;
*)
    echo "scripts/test.sh: unexpected arguments: $*" >&2
    echo "$usage" >&2
    exit 2
    ;;
esac

bash scripts/deps.sh --tests

if $sanitize; then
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

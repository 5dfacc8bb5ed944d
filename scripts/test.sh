#!/usr/bin/env bash
# Installs what is missing, builds Figures and runs the whole test suite.
#   scripts/test.sh             the Release build, in build/
#   scripts/test.sh --sanitize  with AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
#   scripts/test.sh --tsan      with ThreadSanitizer, in build-tsan/: the engine's, the picture
#                               writer's and the renderer's tests. Left out of that build: the
#                               window's, the program's and the install tests (Qt's threads are not
#                               instrumented), layer_failure (it replaces mmap) and
#                               picture_memory_failure (it replaces the allocation functions).
# Any other argument is refused with the usage and exit status 2, before anything is installed
# or built.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: bash scripts/test.sh [--sanitize | --tsan]"
mode=release
case "$#:${1:-}" in
0:) ;;
1:--sanitize) mode=sanitize ;;
1:--tsan) mode=tsan ;;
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

run=()
case $mode in
sanitize)
    dir=build-sanitize
    bash scripts/build.sh "$dir" -DFIGURES_SANITIZE=ON -DFIGURES_BUILD_BENCH=OFF
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp"
    ;;
tsan)
    dir=build-tsan
    bash scripts/build.sh "$dir" -DFIGURES_TSAN=ON -DFIGURES_BUILD_BENCH=OFF
    # A race fails the test that shows it.
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # ThreadSanitizer's shadow memory wants a fixed layout, which the kernel's address-space
    # randomisation can break on recent kernels: the tests run without it.
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        run=(setarch "$(uname -m)" -R)
    fi
    ;;
release)
    dir=build
    bash scripts/build.sh "$dir"
    ;;
esac
cd "$dir"
"${run[@]}" ctest --output-on-failure --timeout 600 -j "$(nproc)"

#!/usr/bin/env bash
# Installs the Debian packages Figures needs that are missing. As root it uses apt-get; otherwise it
# says what to install and stops.
#   scripts/deps.sh          what building and running needs
#   scripts/deps.sh --tests  also what the test suite needs
#   scripts/deps.sh --bench  also what the benchmarks need beyond the tests' (numpy for
#                            bench/numpy_sweep.py); the tests never need it
set -euo pipefail

packages=(g++ cmake make qt6-base-dev qt6-l10n-tools libgl-dev zlib1g-dev pkgconf libgif-dev libwebp-dev)
if [[ "${1:-}" == "--tests" || "${1:-}" == "--bench" ]]; then
    packages+=(libgtest-dev libbenchmark-dev xvfb x11-utils xauth imagemagick xdotool openbox)
    # Qt's own German, which the translation tests load.
    packages+=(qt6-translations-l10n)
    # The fuzz targets of the recipe readers: clang with its libFuzzer.
    packages+=(clang-14 libclang-rt-14-dev)
    # The install tests: the desktop entry, the manual pages, the icon, the AppStream metainfo and
    # the Debian package.
    packages+=(desktop-file-utils man-db groff-base librsvg2-bin dpkg-dev file appstream lintian)
fi
if [[ "${1:-}" == "--bench" ]]; then
    # The numpy program the renderer is measured against.
    packages+=(python3-numpy)
fi

missing=()
for p in "${packages[@]}"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ "$(id -u)" -ne 0 ]]; then
    echo "Figures needs these Debian packages, which are not installed: ${missing[*]}" >&2
    echo "Ask an administrator to install them, or run:" >&2
    echo "    sudo apt-get install ${missing[*]}" >&2
    echo "and then run this command again." >&2
    exit 1
fi

echo "Installing ${missing[*]} ..." >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

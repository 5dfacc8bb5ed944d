#!/usr/bin/env bash
# The manual pages render without a single warning, carry the project's version, and the
# renderer's page documents every option and drawing step its --help names.
#   manual_pages.sh FIGURES_RENDER VERSION figures.1 figures-render.1
set -euo pipefail
render=$1 version=$2
shift 2
failed=0
for page in "$@"; do
    status=0
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 \
        >/dev/null) || status=$?
    if [[ $status -ne 0 || -n "$warnings" ]]; then
        echo "$page: man exited with $status and said:"
        echo "$warnings"
        failed=1
    fi
    if ! grep -q "^\.TH .* \"Figures $version\"" "$page"; then
        echo "$page: its .TH line does not name Figures $version"
        failed=1
    fi
done

render_page=${*: -1}
documented=$(sed 's/\\-/-/g' "$render_page")
help=$("$render" --help)
options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[[ $options == *--out* ]] || { echo "no options found in the renderer's --help"; failed=1; }
for option in $options; do
    grep -qF -- "$option" <<<"$documented" || { echo "$render_page lacks $option"; failed=1; }
done
# The steps are the first words of the indented lines under "Steps".
steps=$(sed -n '/^Steps/,/^[^ ]/s/^  \([a-z0-9]*\) .*/\1/p' <<<"$help")
[[ $steps == *live* ]] || { echo "no drawing steps found in the renderer's --help"; failed=1; }
for step in $steps; do
    grep -qx "\.B $step" <<<"$documented" || { echo "$render_page lacks the step $step"; failed=1; }
done
exit $failed

#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate with neither errors nor warnings nor hints.
#   desktop_entry.sh FILE.desktop
set -euo pipefail
status=0
report=$(desktop-file-validate "$1" 2>&1) || status=$?
echo "$report"
[[ $status -eq 0 ]] || { echo "desktop-file-validate exited with $status"; exit 1; }
if [[ -n $report ]]; then
    echo "desktop-file-validate reported errors, warnings or hints"
    exit 1
fi

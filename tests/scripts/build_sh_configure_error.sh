#!/usr/bin/env bash
# When configuring fails, build.sh shows all that cmake said, the status lines of standard output
# included (where find modules explain what they missed), and exits with cmake's status.
#   build_sh_configure_error.sh path/to/scripts/build.sh
set -uo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/fail.cmake" <<'CMAKE'
message(STATUS "Could NOT find Something (missing: SOMETHING_LIBRARY)")
message(FATAL_ERROR "Something is required")
CMAKE
err=$(bash "$1" "$tmp/build" -DCMAKE_PROJECT_INCLUDE="$tmp/fail.cmake" 2>&1 >/dev/null)
status=$?
echo "$err"
failed=0
[[ $status -eq 1 ]] || { echo "build.sh exited with $status, not cmake's 1"; failed=1; }
for said in "Could NOT find Something (missing: SOMETHING_LIBRARY)" "Something is required"; do
    [[ $err == *"$said"* ]] || { echo "build.sh did not show: $said"; failed=1; }
done
[[ ! -e $tmp/build/Makefile ]] || { echo "a build was generated"; failed=1; }
exit $failed

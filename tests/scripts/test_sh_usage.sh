#!/usr/bin/env bash
# test.sh refuses unknown or extra arguments with its usage on standard error and exit status 2,
# before it installs or builds anything. It runs as a copy beside a deps.sh that only records
# being called, so a test.sh that accepted an argument could not start a build from here.
#   test_sh_usage.sh path/to/scripts/test.sh
set -uo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/scripts"
cp "$1" "$tmp/scripts/test.sh"
printf 'touch "%s/deps-ran"\nexit 1\n' "$tmp" >"$tmp/scripts/deps.sh"

failed=0
cases=("--bogus" "sanitize" "" "--sanitize --sanitize" "--sanitize extra" "-s" "--tsan --sanitize" "tsan")
for args in "${cases[@]}"; do
    if [[ -z $args ]]; then set -- ""; else read -ra words <<<"$args"; set -- "${words[@]}"; fi
    rm -f "$tmp/deps-ran"
    err=$(bash "$tmp/scripts/test.sh" "$@" 2>&1 >"$tmp/out")
    status=$?
    if [[ $status -ne 2 || -s $tmp/out || -e $tmp/deps-ran
          || $err != *"usage: bash scripts/test.sh [--sanitize | --tsan]"* ]]; then
        echo "test.sh '$args': exit $status, stdout '$(cat "$tmp/out")', stderr '$err'," \
             "deps.sh $([[ -e $tmp/deps-ran ]] && echo ran || echo "did not run")"
        failed=1
    fi
done
exit $failed

#!/usr/bin/env bash
# Times two commands as whole processes, start-up and exit included, run in turn (A B A B ...)
# so that a drift of the machine's speed touches both alike; prints each one's median wall time
# and the median of the pairs' ratios A/B.
#   bash bench/whole_runs.sh RUNS 'COMMAND_A' 'COMMAND_B'
# Each command is one string split as the shell splits words; its output is thrown away. One
# warm-up run of each is not counted.
set -euo pipefail
if [[ $# -ne 3 || ! "$1" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bash bench/whole_runs.sh RUNS 'COMMAND_A' 'COMMAND_B'" >&2
    exit 2
fi
runs=$1
read -r -a a <<<"$2"
read -r -a b <<<"$3"

# Wall microseconds of one run of the command in the arguments.
wall() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

wall "${a[@]}" >/dev/null
wall "${b[@]}" >/dev/null
ta=() tb=() ratios=()
for ((i = 0; i < runs; ++i)); do
    x=$(wall "${a[@]}")
    y=$(wall "${b[@]}")
    ta+=("$x") tb+=("$y")
    ratios+=("$(awk -v x="$x" -v y="$y" 'BEGIN {printf "%.4f", x / y}')")
done
printf 'A median %.1f ms\n' "$(printf '%s\n' "${ta[@]}" | median | awk '{print $1 / 1000}')"
printf 'B median %.1f ms\n' "$(printf '%s\n' "${tb[@]}" | median | awk '{print $1 / 1000}')"
printf 'A/B median of %d pairs %.3f\n' "$runs" "$(printf '%s\n' "${ratios[@]}" | median)"

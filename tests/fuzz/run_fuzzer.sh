#!/bin/sh
# Runs a fuzz target for SECONDS from the seeds with the dictionary, keeping what it finds in a
# corpus of the build; any crash, leak, sanitizer report, allocation of over 16 MB or input that
# takes over 5 seconds fails.
#   run_fuzzer.sh FUZZER SECONDS SEEDS_DIR DICTIONARY CORPUS_DIR
set -eu
fuzzer=$1 seconds=$2 seeds=$3 dictionary=$4 corpus=$5
mkdir -p "$corpus"
exec "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=1024 \
    -malloc_limit_mb=16 -dict="$dictionary" -print_final_stats=1 "$corpus" "$seeds"

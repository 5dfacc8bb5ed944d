#!/bin/sh
# Runs the recipe parser's fuzz target for 25 seconds from the seeds, keeping what it finds in a
# corpus of the build; any crash, leak, sanitizer report, allocation of over 16 MB or input that
# takes over 5 seconds fails.
#   run_fuzzer.sh FUZZER SOURCE_DIR CORPUS_DIR
set -eu
fuzzer=$1 source=$2 corpus=$3
mkdir -p "$corpus"
exec "$fuzzer" -max_total_time=25 -max_len=4096 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=16 \
    -dict="$source/recipe.dict" -print_final_stats=1 "$corpus" "$source/seeds"

#!/usr/bin/env bash
# Builds the start-up pass benchmark optimised (-O2, no sanitizers) in build/bench and runs it:
# the journal scan korvessa runs at start over one company's day of 1 000, 10 000 and 89 999
# records, beside two ceilings that open the day's files once and take the byte-0 lock per record
# and per lot of 32 records (as the pass reads a scan), in rounds that take turns. Each size works in a temporary product root under /tmp, which it
# removes. Arguments go to the benchmark (--rounds R, default 5; --records N for one size only).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-bench.sh
bench_build startup_bench
echo "machine: $(nproc) cores; load: $(uptime)"
"$build/bench/startup_bench" "$@"

#!/usr/bin/env bash
# Builds the journal insert benchmark optimised (-O2, no sanitizers) in build/bench and runs it.
# It works in a temporary product root under /tmp, which it removes. Arguments go to the
# benchmark (--seconds S: length of each run, default 2; --rounds R: rounds of each run after
# its ceiling, default 5; --one-writer: one thread on one company, mirror off; --no-flush: no
# flush reaches the disk, neither the ceiling's nor the journal's).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-bench.sh
bench_build journal_bench
"$build/bench/journal_bench" "$@"

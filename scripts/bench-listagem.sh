#!/usr/bin/env bash
# Builds the listing benchmark optimised (-O2, no sanitizers) in build/bench and runs it: a full
# journal day (89 999 records) listed by relkorvo's main window on Qt's offscreen platform, from
# the list button's click to the filled grid with the totals, each run beside its ceiling (the same
# file mapped and decoded by the report rules, no window), and the memory the listing adds per
# record. Arguments go to the benchmark (--records N, --runs N).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-bench.sh
bench_build listagem_bench
QT_QPA_PLATFORM=offscreen "$build/bench/listagem_bench" "$@"

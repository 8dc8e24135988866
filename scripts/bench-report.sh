#!/usr/bin/env bash
# Builds the report-rule benchmark optimised (-O2, no sanitizers) in build/bench and runs it:
# a synthetic day of records decoded, classified and totalled. Arguments go to the benchmark
# (--records N: records of the day, default 90000).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-bench.sh
bench_build relatorio_bench
"$build/bench/relatorio_bench" "$@"

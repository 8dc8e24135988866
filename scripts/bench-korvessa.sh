#!/usr/bin/env bash
# Builds the korvessa end-to-end benchmark, korvessa and the tools it starts optimised (-O2, no
# sanitizers) in build/bench and runs it: korvessa, korvessa with the reprint store on, the floor
# of its design without and with the reprint store's work, and the ceiling of its work without
# the module in rounds that take turns, for 1 and 8 terminals, then the medians with their
# ratios and each run's flushes a transaction by file. Each run works in a temporary product
# root under /tmp, which it removes. Arguments go to the benchmark (--seconds S per run, default
# 5; --count N transactions per run, default 20000; --peers 1,8; --rounds R, default 3;
# --no-flush for the floor without its journal flushes; or --survey for korvessa alone over
# --peers 1,8,32, one and --companies K companies, default 4, and the simulator).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-bench.sh
bench_build korvessa_bench
echo "machine: $(nproc) cores; load: $(uptime)"
"$build/bench/korvessa_bench" "$@"

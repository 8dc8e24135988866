#!/usr/bin/env bash
# Builds the report-rule benchmark optimised (-O2, no sanitizers) in build/bench and runs it:
# a synthetic day of records decoded, classified and totalled. Arguments go to the benchmark
# (--records N: records of the day, default 90000).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DKORVO_SANITIZE=OFF >/dev/null
cmake --build "$build" --target relatorio_bench
"$build/bench/relatorio_bench" "$@"

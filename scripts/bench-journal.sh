#!/usr/bin/env bash
# Builds the journal insert benchmark optimised (-O2, no sanitizers) in build/bench and runs it.
# It works in a temporary product root under /tmp, which it removes. Arguments go to the
# benchmark (--seconds S: length of each run, default 2; --rounds R: interleaved rounds of
# ceiling and journal, default 5; --one-writer: one thread on one company, mirror off).
# --no-flush instead builds the measurement build whose journal skips its flushes (CMake
# KORVO_BENCH_JOURNAL_NO_SYNC, in build/bench-nosync; never for a build that runs
# transactions) and compares it with the ceiling without flushes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/bench
sem_descarga=OFF
for a in "$@"; do
  if [ "$a" = --no-flush ]; then
    build=build/bench-nosync
    sem_descarga=ON
  fi
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DKORVO_SANITIZE=OFF -DKORVO_BENCH_JOURNAL_NO_SYNC="$sem_descarga" >/dev/null
cmake --build "$build" --target journal_bench
"$build/bench/journal_bench" "$@"

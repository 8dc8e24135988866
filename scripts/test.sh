#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (warnings are errors) and runs the whole test suite, in build/test; then runs each fuzz target
# for 3 s (scripts/fuzz.sh, build/fuzz).
#
# With --tsan: builds with ThreadSanitizer instead, in build/tsan, and runs the suites of the
# threaded parts (threads, locks, pools, conditions, queues, registry, timed store, file pool,
# monitor, journal, database codec, host-table snapshots, host replies, retry files, undo and
# pending reversals). Any race report fails the test that shows it.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

# The suites the ThreadSanitizer pass runs: CTest names are <program>:<suite>.
tsan_suites='^[a-z_]+:(Atomic|Atomic32|Atomic64|Thread|ThreadAttr|ThreadSelf|ThreadStackSize|TlsKey|Once|OnceGuard'
tsan_suites+='|Mutex|RwLock|Semaphore|Condition|CryptoMutex|CriptoRandomPool|ThreadPool|FilePool'
tsan_suites+='|FilePoolStopped|SmallFilePool|RingQueue|TaggedQueue|MsgQueue|SharedQueues|PdvQueue|PdvQueueStart'
tsan_suites+='|Registry|RegistryArguments|TimedStore|TimedStoreArguments|Monitor|MonitorPumps'
tsan_suites+='|MonitorRetry|SignalPipe|TraceSink|ZurLocking|DbCodec|Journal[A-Za-z]*|MirrorLog'
tsan_suites+='|LogModulo|TabelasHostCorrida|AberturaHost|RespostaHost|ArquivosRetry|Desfazimento|Pendencias'
tsan_suites+='|AcertaPendenciaTest)$'

if [ "$mode" = tsan ]; then
  build=build/tsan
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_SANITIZE=OFF \
        -DKORVO_TSAN=ON -DKORVO_WERROR=ON -DKORVO_TESTS=ON >/dev/null
  # Only the test programs of those suites (with the tools they start).
  cmake --build "$build" --target runtime_tests framework_tests stores_tests module_tests
  export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 -R "$tsan_suites"
  exit
fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g1" \
      -DKORVO_SANITIZE=ON -DKORVO_WERROR=ON -DKORVO_TESTS=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
# After the replay of the fuzz corpora above, each fuzz target runs under libFuzzer for a fixed
# budget with a fixed seed (build/fuzz, clang).
KORVO_FUZZ_SEED=1 bash scripts/fuzz.sh --all 3

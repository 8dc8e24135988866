#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (warnings are errors) and runs the whole test suite, in build/test; installs that build into a
# temporary prefix and checks the installation (scripts/check-install.sh); then runs each fuzz
# target for 3 s (scripts/fuzz.sh, build/fuzz).
#
# With --tsan: builds the whole tree with ThreadSanitizer instead (warnings are errors), in
# build/tsan, and runs the suites of threaded code: those tests/CMakeLists.txt names with
# TSAN_SUITES, which carry the CTest label tsan (threads, locks, pools, queues, the monitor, the
# journal, the INI cache, the module's workers and host replies; the report rules, relkorvo's
# controllers and Linkset2 whole). Any race report fails the test that shows it.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

if [ "$mode" = tsan ]; then
  build=build/tsan
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_SANITIZE=OFF \
        -DKORVO_TSAN=ON -DKORVO_WERROR=ON -DKORVO_TESTS=ON >/dev/null
  cmake --build "$build"
  export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 -L tsan
  exit
fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g1" \
      -DKORVO_SANITIZE=ON -DKORVO_WERROR=ON -DKORVO_TESTS=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
# The installation of this build into a temporary prefix: every installed program and library
# resolves its libraries there, and korvessa and relkorvo start from it.
prefix="$(mktemp -d /tmp/korvo-prefix-XXXXXX)"
cmake --install "$build" --prefix "$prefix" >/dev/null
bash scripts/check-install.sh "$prefix"
rm -rf "$prefix"
# After the replay of the fuzz corpora above, each fuzz target runs under libFuzzer for a fixed
# budget with a fixed seed (build/fuzz, clang).
KORVO_FUZZ_SEED=1 bash scripts/fuzz.sh --all 3

#!/usr/bin/env bash
# Sourced by the bench-*.sh scripts, from the top of the checkout: installs what is missing and
# builds the named targets optimised (-O2, no sanitizers) in build/bench, the folder it leaves in
# $build.
bench_build() {
  bash scripts/install-deps.sh
  build=build/bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DKORVO_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target "$@"
}

#!/usr/bin/env bash
# Builds the programs (optimised, without tests) and runs the main one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TESTS=OFF >/dev/null
cmake --build "$build"

if [ -x "$build/korvessa" ]; then
  exec "$build/korvessa" "$@"
fi
echo "built: $(cd "$build" && find . -maxdepth 2 -name '*.a' | sort | tr '\n' ' ')"
echo "korvessa is not built yet: so far the project has its runtime library (subsystem 1)."

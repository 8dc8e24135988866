#!/usr/bin/env bash
# Builds relkorvo (optimised, without tests) and starts it on the sample product root
# examples/korvo-root, copied to build/release/korvo-root so the checkout stays clean. relkorvo
# finds its product root as the parent of its working directory, so it runs from the copy's bin/.
# Arguments go to relkorvo (Qt's own, such as -platform offscreen, included).
#
# It needs a display: $DISPLAY (or Wayland); without one, run it under a virtual X server with
# xvfb-run -a bash scripts/run-relkorvo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TESTS=OFF >/dev/null
cmake --build "$build" --target relkorvo-bin

root="$build/korvo-root"
mkdir -p "$root"
cp -rn examples/korvo-root/. "$root/"
if [ ! -f "$root/config/prods/prods.db" ]; then
  sqlite3 "$root/config/prods/prods.db" < examples/korvo-root/config/prods/prods.sql
fi
program="$(cd "$build/relkorvo" && pwd)/relkorvo"
cd "$root/bin"
exec "$program" "$@"

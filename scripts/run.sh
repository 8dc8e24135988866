#!/usr/bin/env bash
# Builds the programs (optimised, without tests) and runs korvessa: first its version block, then
# a start on the sample product root examples/korvo-root, copied to build/release/korvo-root so
# the checkout stays clean. Arguments given to this script go to that start.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TESTS=OFF >/dev/null
cmake --build "$build"

root="$build/korvo-root"
mkdir -p "$root"
cp -rn examples/korvo-root/. "$root/"
# The sample product database is kept as a SQL script; the copy gets the database file once.
if [ ! -f "$root/config/prods/prods.db" ]; then
  sqlite3 "$root/config/prods/prods.db" < examples/korvo-root/config/prods/prods.sql
fi
root="$(cd "$root" && pwd)"

"$build/korvessa" --version
set +e
KORVO_DIR="$root" "$build/korvessa" "$@"
rc=$?
set -e
echo "korvessa: start-up on $root ended with exit code $rc"
exit "$rc"

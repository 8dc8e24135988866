#!/usr/bin/env bash
# Builds the programs (optimised, without tests) and runs korvessa: first its version block, then
# a start on the sample product root examples/korvo-root, copied to build/release/korvo-root so
# the checkout stays clean. Arguments given to this script go to that start ("<Simulador>" as
# the first one selects simulator mode).
#
# A started korvessa does not end by itself: it waits for a PDV process to open its reply queue
# (under build/release/korvo-root/mailslot), then runs until it is ended. Stop it with Ctrl-C,
# or from another shell with: kill <pid> (the pid is printed below). A start-up failure ends
# it at once with exit code 1 (9 when a mutex cannot be created).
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
KORVO_DIR="$root" "$build/korvessa" "$@" &
pid=$!
echo "korvessa: started on $root as pid $pid; waiting for a PDV; stop it with Ctrl-C or kill $pid"
trap 'kill "$pid" 2>/dev/null' INT TERM
wait "$pid"
rc=$?
# A signal that interrupted the wait also ends korvessa; wait for its real end.
if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; wait "$pid"; rc=$?; fi
set -e
echo "korvessa: ended with exit code $rc"
exit "$rc"

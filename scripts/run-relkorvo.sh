#!/usr/bin/env bash
# Builds relkorvo (optimised, without tests) and starts it on the sample product root
# examples/korvo-root, copied to build/release/korvo-root so the checkout stays clean. relkorvo
# takes its product root from KORVO_DIR, as korvessa does; nothing is made in the root.
# Arguments go to relkorvo (Qt's own, such as -platform offscreen, included).
#
# --root DIR (first argument) runs it on that product root instead, such as the one that
# `bash scripts/run.sh --keep` prints, beside the running korvessa (the README says what it shows
# there: korvessa's day files are under "Log Por Empresa", and their 565-byte records give no
# rows). The PDV masking key is KORVO_PDVMK of the environment, else the one run.sh gives
# korvessa (scripts/sample-pdvmk.sh).
#
# It needs a display: $DISPLAY (or Wayland); without one, run it under a virtual X server with
# xvfb-run -a bash scripts/run-relkorvo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

root=""
if [ "${1:-}" = "--root" ]; then
  [ -n "${2:-}" ] && [ -d "$2/config" ] || { echo "usage: $0 [--root PRODUCT-ROOT] [ARGS...]" >&2; exit 2; }
  root="$(cd "$2" && pwd)"
  shift 2
fi

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TESTS=OFF >/dev/null
cmake --build "$build" --target relkorvo-bin

if [ -z "$root" ]; then
  root="$build/korvo-root"
  mkdir -p "$root"
  cp -rn examples/korvo-root/. "$root/"
  if [ ! -f "$root/config/prods/prods.db" ]; then
    sqlite3 "$root/config/prods/prods.db" < examples/korvo-root/config/prods/prods.sql
  fi
fi
# relkorvo and the switch's client library find the product root (korvessa's queues too) in
# KORVO_DIR.
export KORVO_DIR="$(cd "$root" && pwd)"
source scripts/sample-pdvmk.sh
program="$(cd "$build/relkorvo" && pwd)/relkorvo"
cd "$KORVO_DIR"
exec "$program" "$@"

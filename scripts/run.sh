#!/usr/bin/env bash
# Shows one transaction go through korvessa: builds the programs (optimised), copies the sample
# product root examples/korvo-root to a temporary folder, starts the fake Vessa host over TLS on
# a free port of 127.0.0.1 (its CA and host certificate made at start; comunic.ini of the copy
# pointed at it), starts korvessa on the copy, sends one credit purchase and its confirmation as
# a PDV with the pdvpeer tool, prints each answer (reply code, NSU, receipt lines, then the hex
# dump) and the transaction's journal state, and stops both programs.
#
#   bash scripts/run.sh          # the run above
#   bash scripts/run.sh --keep   # leaves korvessa and the host running and prints the pdvpeer
#                                # command that sends more (stop them with the kill it prints)
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
case "${1:-}" in
  "") ;;
  --keep) keep=1 ;;
  *) echo "usage: bash scripts/run.sh [--keep]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

build=build/release
# The test tree holds the fake host and the PDV tools; only the four programs are built.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TESTS=ON >/dev/null
cmake --build "$build" --target korvessa fake-vessa-host pdvpeer-tool trn-estado
tools="$build/tests/support"
korvessa_bin="$(cd "$build" && pwd)/korvessa"

run="$(mktemp -d /tmp/korvo-run-XXXXXX)"
root="$run/korvo-root"
cp -r examples/korvo-root "$root"
# The product database is kept as a SQL script; etc/ is made by korvessa at its first start.
sqlite3 "$root/config/prods/prods.db" < examples/korvo-root/config/prods/prods.sql
export KORVO_DIR="$root"
# The first piece of the PDV masking key (20 characters or more), the same for both sides.
source scripts/sample-pdvmk.sh

host_pid=""
korvessa_pid=""
stop() {
  # A program stopped by the signal makes wait return 143: that is the expected end, not a fault
  # of the run, so it must not become the script's exit status.
  if [ -n "$korvessa_pid" ]; then kill "$korvessa_pid" 2>/dev/null || true; wait "$korvessa_pid" 2>/dev/null || true; fi
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  korvessa_pid=""
  host_pid=""
}
if [ "$keep" = 0 ]; then trap stop EXIT; fi

"$tools/fake-vessa-host" --dir "$run/host" --port-file "$run/host-port" \
  --comunic "$root/config/vessa/comunic.ini" > "$run/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 100); do [ -s "$run/host-port" ] && break; sleep 0.1; done
if [ ! -s "$run/host-port" ]; then cat "$run/host.log" >&2; exit 1; fi
echo "fake Vessa host: https://localhost:$(cat "$run/host-port") (pid $host_pid)"

"$korvessa_bin" > "$run/korvessa.log" 2>&1 &
korvessa_pid=$!
echo "korvessa: on $root (pid $korvessa_pid)"

pdv=("$tools/pdvpeer" --terminal TERM0001 --company LOJA0001 --routing 042 --timeout 30000)
echo
echo "== purchase: credit, one payment, R\$ 10,00, card read (track 2)"
"${pdv[@]}" --function 1 --subcode 56 --sequence 7 --timestamp now --answer \
  --field 1 --field 3 --field 4000000000000002=30122011234 --field 1000 --field 1 \
  | tee "$run/purchase.txt"
nsu_line="$(grep -m1 '  NSU ' "$run/purchase.txt" || true)"
if [ -z "$nsu_line" ]; then
  echo "no approved answer; korvessa's output and the host's log:" >&2
  cat "$run/korvessa.log" "$run/host.log" >&2
  exit 1
fi
nsu="$(echo "$nsu_line" | awk '{print $2}')"
mmdd="$(echo "$nsu_line" | awk '{print $4}')"
"$tools/trn-estado" LOJA0001 "$mmdd" "$nsu"

echo
echo "== confirmation of NSU $nsu (function 128; korvessa answers nothing)"
"${pdv[@]}" --function 128 --subcode 56 --sequence 8 --replies 0 "$mmdd$nsu"
for _ in $(seq 50); do
  "$tools/trn-estado" LOJA0001 "$mmdd" "$nsu" | grep -q 'state 2,' || break
  sleep 0.1
done
"$tools/trn-estado" LOJA0001 "$mmdd" "$nsu"

echo
echo "== what the host received (request, answer time)"
sleep 0.3  # the host prints a request once it is answered, every 100 ms
sed -n '3,$p' "$run/host.log"

if [ "$keep" = 1 ]; then
  echo
  echo "Both keep running. Another purchase:"
  echo "  KORVO_DIR=$root KORVO_PDVMK=$KORVO_PDVMK $tools/pdvpeer --terminal TERM0001" \
       "--company LOJA0001 --routing 042 --function 1 --subcode 56 --timestamp now --answer" \
       "--field 1 --field 3 --field 4000000000000002=30122011234 --field 2500 --field 1"
  echo "relkorvo on the same root (confirms or cancels what korvessa journals):"
  echo "  KORVO_PDVMK=$KORVO_PDVMK bash scripts/run-relkorvo.sh --root $root"
  echo "Stop them with: kill $korvessa_pid $host_pid"
fi

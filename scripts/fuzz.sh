#!/usr/bin/env bash
# Builds the fuzz harnesses of tests/fuzz with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz and runs them.
#
#   bash scripts/fuzz.sh TARGET SECONDS   fuzzes one target (resposta_http, xml_iso20022,
#                                         pedido_pdv, tlv_emv, ini_escrita) for SECONDS
#   bash scripts/fuzz.sh --all SECONDS    fuzzes every target in turn, SECONDS each
#
# Each run starts from the target's seed corpus (tests/fuzz/corpus/<target>) and the inputs
# kept from earlier findings (tests/fuzz/regressao/<target>); the inputs it finds go to
# build/fuzz/corpus/<target>, never into the tree; tests/fuzz/<target>.dict, when there is one, is
# its dictionary. It prints the executions and the coverage
# reached. An input that makes the harness fail is written to build/fuzz/achados/<target>/ and
# the script fails; fix the fault and keep the input in tests/fuzz/regressao/<target>/ (the
# replay suites of the ordinary build run it from then on). KORVO_FUZZ_SEED fixes the seed.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(resposta_http xml_iso20022 pedido_pdv tlv_emv ini_escrita)
usage() { echo "usage: $0 TARGET|--all SECONDS (targets: ${targets[*]})" >&2; exit 2; }
[ $# -eq 2 ] || usage
case "$2" in ''|*[!0-9]*) usage ;; esac
seconds=$2
if [ "$1" = --all ]; then
  chosen=("${targets[@]}")
else
  chosen=()
  for t in "${targets[@]}"; do [ "$t" = "$1" ] && chosen=("$t"); done
  [ ${#chosen[@]} -eq 1 ] || usage
fi

bash scripts/install-deps.sh

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
      -DCMAKE_CXX_FLAGS="-O1 -g" -DKORVO_SANITIZE=ON -DKORVO_FUZZ=ON -DKORVO_TESTS=ON >/dev/null
cmake --build "$build" --target "${chosen[@]/%/_fuzzer}"

# Longest input of each target: what its reader can be handed at once.
max_len() {
  case "$1" in
    resposta_http) echo 32768 ;;
    xml_iso20022) echo 65536 ;;
    pedido_pdv) echo 2048 ;;
    tlv_emv) echo 4096 ;;
    ini_escrita) echo 16384 ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for t in "${chosen[@]}"; do
  work="$build/corpus/$t"
  findings="$build/achados/$t"
  mkdir -p "$work" "$findings"
  extra=()
  [ -n "${KORVO_FUZZ_SEED:-}" ] && extra+=(-seed="$KORVO_FUZZ_SEED")
  # A target's dictionary of tokens (element names and the like), when it has one.
  [ -f "tests/fuzz/$t.dict" ] && extra+=(-dict="tests/fuzz/$t.dict")
  log="$build/$t.log"
  echo "== $t: $seconds s"
  if "$build/tests/fuzz/${t}_fuzzer" "$work" "tests/fuzz/corpus/$t" "tests/fuzz/regressao/$t" \
       -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" >"$log" 2>&1; then
    # The last status line holds the coverage; the final statistics the executions.
    grep -E '^#[0-9]+' "$log" | tail -1
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
  else
    failed=1
    tail -60 "$log"
    echo "== $t FAILED: the input is in $findings/ (full output: $log)" >&2
  fi
done
exit $failed

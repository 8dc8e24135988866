#!/usr/bin/env bash
# Checks an installation made with `cmake --install BUILD --prefix PREFIX`: every program and
# library a user needs is there (and libmemseal.so, which travels inside liblinkset2.so, is not),
# each installed program and library resolves all its libraries from where it lies, and korvessa
# and relkorvo start from the prefix on a copy of the installed sample product root: korvessa
# until it has opened its PDV request queue, relkorvo (Qt's offscreen platform) until its main
# window is painted. Both are then stopped. Exit status 0 when all holds, 1 otherwise.
#
#   bash scripts/check-install.sh PREFIX
set -euo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 PREFIX (an installed tree)" >&2
  exit 2
fi
prefix="$(cd "$1" && pwd)"
failed=0
fail() { echo "check-install: $*" >&2; failed=1; }

for file in bin/korvessa bin/relkorvo bin/colsetup lib/libpaylnk.so lib/liblinkset2.so \
            lib/libkorvoclasses.so lib/libkortcp.so include/linkset/linkset2.h \
            include/linkset/classes.h share/korvo/korvo-root/config/vessa.ini; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ ! -e "$prefix/lib/libmemseal.so" ] || fail "lib/libmemseal.so is installed on its own"

for file in "$prefix"/bin/* "$prefix"/lib/*.so*; do
  if ! missing="$(ldd "$file" 2>&1)"; then
    fail "ldd cannot read $file: $missing"
  elif grep -q 'not found' <<<"$missing"; then
    fail "$file does not resolve: $(grep 'not found' <<<"$missing" | tr -s '\t\n' '  ')"
  fi
done
if [ "$failed" = 1 ]; then exit 1; fi

work="$(mktemp -d /tmp/korvo-install-XXXXXX)"
pid=""
finish() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
root="$work/korvo-root"
cp -r "$prefix/share/korvo/korvo-root" "$root"
sqlite3 "$root/config/prods/prods.db" < "$root/config/prods/prods.sql"

# Waits (at most a minute, for a loaded machine) until the command given succeeds while the
# process $pid runs; false when the process ends first or the minute passes.
wait_for() {
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; }

# korvessa is up once its PDV reader has bound the request queue's socket.
request_queue() { compgen -G "$root/mailslot/Korvo/queues/pdvwr.*" >/dev/null; }
KORVO_DIR="$root" KORVO_PDVMK=sample-pdv-mask-of-the-install-check \
  "$prefix/bin/korvessa" > "$work/korvessa.log" 2>&1 &
pid=$!
if ! wait_for request_queue; then
  fail "the installed korvessa did not start; its output:"
  cat "$work/korvessa.log" >&2
fi
stop

# relkorvo takes the parent of its working directory as its product root. Qt logs each flush of
# a window's painting on this category: the flush of the main window (f_relat) shows the program
# past its start and in its event loop.
painted() { grep -q 'Flushing .* of JanelaRelat(.*"f_relat")' "$work/relkorvo.log"; }
(cd "$root/bin" && KORVO_DIR="$root" QT_QPA_PLATFORM=offscreen \
   QT_LOGGING_RULES="qt.widgets.painting=true" \
   exec "$prefix/bin/relkorvo") > "$work/relkorvo.log" 2>&1 &
pid=$!
if ! wait_for painted; then
  fail "the installed relkorvo did not show its window; the end of its output:"
  tail -20 "$work/relkorvo.log" >&2
fi
stop

if [ "$failed" = 1 ]; then exit 1; fi
echo "check-install: the installation in $prefix resolves its libraries; korvessa and relkorvo start"

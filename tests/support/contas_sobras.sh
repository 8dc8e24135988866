#!/usr/bin/env bash
# The throwaway accounts of the tests (support/contas_descartaveis.h, tests/install): each one
# made is registered with its maker (a process id and that process's start time), and the next
# suite that makes accounts removes those whose maker is gone without removing them (a suite
# ended by its time-out is killed before its clean-up runs). Root only; the account commands run
# under the accounts' lock file the tests take (/tmp/korvo-test-accounts.lock).
#
#   contas_sobras.sh registra user|group NAME PID   NAME was made by process PID
#   contas_sobras.sh esquece NAME                   NAME was removed by its maker
#   contas_sobras.sh limpa                          removes every account whose maker is gone
set -uo pipefail
dir=/tmp/korvo-test-accounts.d
# The start time of process $1 (field 22 of its stat, after the command's parentheses); empty
# when it is gone.
start_of() {
  local s
  s="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  s="${s##*) }"
  set -- $s
  echo "${20}"
}
case "${1:-}" in
registra)
  [ $# = 4 ] || exit 2
  mkdir -p -m 0700 "$dir" && [ -d "$dir" ] && [ ! -L "$dir" ] && [ "$(stat -c %u "$dir")" = 0 ] || exit 1
  printf '%s %s %s\n' "$2" "$4" "$(start_of "$4")" > "$dir/$3"
  ;;
esquece)
  [ $# = 2 ] || exit 2
  rm -f -- "$dir/$2"
  ;;
limpa)
  [ -d "$dir" ] && [ ! -L "$dir" ] && [ "$(stat -c %u "$dir")" = 0 ] || exit 0
  # Users before groups: a group that is a user's own cannot go first.
  for kind in user group; do
    for f in "$dir"/*; do
      [ -f "$f" ] || continue
      k="" pid="" start=""
      read -r k pid start < "$f" || true
      [ "$k" = "$kind" ] || continue
      # Its maker lives: the process is there, and started when the register says.
      now="$(start_of "${pid:-0}")"
      [ -n "$now" ] && { [ -z "${start:-}" ] || [ "$now" = "$start" ]; } && continue
      name="${f##*/}"
      case "$name" in kz*) ;; *) rm -f -- "$f"; continue ;; esac
      db=passwd del=userdel
      [ "$kind" = user ] || { db=group del=groupdel; }
      getent "$db" "$name" >/dev/null || { rm -f -- "$f"; continue; }
      flock /tmp/korvo-test-accounts.lock "$del" "$name" >/dev/null 2>&1
      if getent "$db" "$name" >/dev/null; then
        echo "could not remove the $kind $name a killed test left" >&2
      else
        rm -f -- "$f"
        echo "removed the $kind $name a killed test left" >&2
      fi
    done
  done
  ;;
*) exit 2 ;;
esac

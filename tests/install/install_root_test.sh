#!/usr/bin/env bash
# Tests of scripts/install-root.sh on a temporary product root with throwaway accounts (a service
# user, the root's group, the PDV key's group, a member, a stranger, a front-end user and its
# group), each of a random name no account on the machine has; all are removed at the end,
# whatever the outcome. Needs root (else skipped, exit 77).
#
#   install_root_test.sh layout SOURCE_DIR [KORVESSA]   the layout made, a second run, the
#        sample settings, the front-end's variant; with KORVESSA, korvessa started as the
#        service on the root made, the key file it makes given the key group, the check clean
#   install_root_test.sh weakened SOURCE_DIR [I/N]      one thing weakened at a time: the check
#        names it and exits 1; the installation refuses it, changing nothing, or sets it right
#        (with I/N, the I-th of N shares of the cases, so that each share fits its time-out)
#   install_root_test.sh race SOURCE_DIR                the service's user swapping a folder for
#        a link or a fifo while the installation changes an entry in it
#   install_root_test.sh keyswap SOURCE_DIR             the service's user swapping the PDV key
#        file for a link or a fifo while the check and the installation read it
#   install_root_test.sh fuse SOURCE_DIR FUSEHOLDER     a FUSE mount whose server never answers
#        (the fuseholder tool, with allow_other, as another account's would be) at a name in the
#        root: the check and the installation end, name it and refuse, changing nothing
#   install_root_test.sh slots SOURCE_DIR FUSEHOLDER    a member's file and a FUSE mount at
#        message slot names in tmp: the check names each with the account that holds it, and ends
#   install_root_test.sh many SOURCE_DIR                2,000 entries of a member in audit/ and
#        where korvessa set them aside: each named once and removed, within seconds
#   install_root_test.sh reports SOURCE_DIR             a member's folders in lst/ named for
#        other users: the check names who holds each, the installation removes them
#   install_root_test.sh linkswap SOURCE_DIR            the service's user swapping the PDV key
#        file for a hard link to a member's file while root gives the key file its group: once at
#        each step of root's change (a seam), and in a loop
set -uo pipefail

suite="$1"
src="$(cd "$2" && pwd)"
korvessa="${3:-}"
part="${3:-1/1}"
script="$src/scripts/install-root.sh"
if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root"; exit 77; fi

work="$(mktemp -d /tmp/korvo-install-test-XXXXXX)"
chmod 0755 "$work"
made_users=()
made_groups=()
pid=""
failures=0
holder="" holder_at=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  # The FUSE holder ends its server and unmounts at SIGTERM; a mount left is taken away.
  if [ -n "$holder" ]; then kill -TERM "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi
  if [ -n "$holder_at" ] && grep -qF " $holder_at " /proc/self/mountinfo; then umount -l "$holder_at" || true; fi
  local u g
  for u in "${made_users[@]}"; do
    if userdel "$u" >/dev/null 2>&1; then sobras esquece "$u"; else echo "could not remove user $u" >&2; fi
  done
  for g in "${made_groups[@]}"; do
    if groupdel "$g" >/dev/null 2>&1; then sobras esquece "$g"; else echo "could not remove group $g" >&2; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A name no user or group has: prefix and random hex. The accounts are made one process at a
# time (the account files' lock is brief, and several of these tests may run at once).
free_name() {
  local n
  while :; do
    n="$1$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
    getent passwd "$n" >/dev/null || getent group "$n" >/dev/null || break
  done
  REPLY="$n"
}
accounts() { flock /tmp/korvo-test-accounts.lock "$@"; }
# The register of the throwaway accounts (tests/support/contas_sobras.sh): each one made is
# registered with this shell, and those a killed test left (its time-out ends it before its
# clean-up) are removed before this one makes any.
sobras() { bash "$src/tests/support/contas_sobras.sh" "$@"; }
sobras limpa
# System accounts (ids below 1000): tests that need a stranger pick ids with no account at run
# time, and are least likely to look there.
new_group() {
  free_name "$1"; accounts groupadd --system "$REPLY"; made_groups+=("$REPLY")
  sobras registra group "$REPLY" $$
}
# new_user PREFIX GROUP [SUPPLEMENTARY]
new_user() {
  free_name "$1"
  accounts useradd --system -M -N -d /nonexistent -s /usr/sbin/nologin -g "$2" ${3:+-G "$3"} "$REPLY"
  made_users+=("$REPLY")
  sobras registra user "$REPLY" $$
}

new_group kzg; G="$REPLY"          # the root's group
new_group kzk; K="$REPLY"          # the PDV key's group
new_group kzf; FG="$REPLY"         # the front-end's own group
new_user kzs "$G" "$FG"; S="$REPLY"       # the service (in the front-end's group)
new_user kzm "$G" "$K"; M="$REPLY"       # a member named for the back office
new_user kzb "$G"; B="$REPLY"            # a member of the group alone
new_user kzo "$G"; O="$REPLY"            # another account
new_user kze "$FG"; FE="$REPLY"          # the PDV front-end's user of its own


as() { local u="$1"; shift; setpriv --reuid="$u" --regid="$(id -g "$u")" --init-groups -- "$@"; }
# With bound set (the races), a run that has not ended within far more than it takes on a loaded
# machine is ended (exit 124), so that one that would wait for ever is a failure named.
bound=()
install_root() {
  ${bound[@]+"${bound[@]}"} bash "$script" --root "${RG:-$R}" --user "$S" --group "$G" --key-group "$K" "$@"
}
owner_of() { stat -c '%U:%G %a' -- "$1"; }
expect_stat() {   # expect_stat PATH "USER:GROUP MODE"
  local got; got="$(owner_of "$1")"
  [ "$got" = "$2" ] || fail "$1 is $got, not $2"
}

n=0
# A new product root below a folder of its own, made by the installation; R is the root.
fresh() {
  n=$((n + 1))
  P="$work/r$n"
  mkdir -m 0755 "$P"
  R="$P/korvo"
  made="$(install_root "$@" 2>&1)" || { fail "the installation of a new root failed: $made"; return 1; }
}
# The PDV key file as korvessa makes it (0600, a random block), and the run that gives it its group.
key_file() {
  local block; block="$(od -An -N54 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)"
  as "$S" sh -c "umask 077; printf '[pdv-mask]\nkey-block=%s\n' $block > '$R/config/pdvmask.ini'"
  local out; out="$(install_root "$@" 2>&1)" || fail "the run after the key file failed: $out"
}
# The key file's text replaced (printf escapes), as the service writes it.
key_text() { as "$S" sh -c 'printf "$1" > "$2"' sh "$1" "$R/config/pdvmask.ini"; }
snapshot() { find "$P" -printf '%p %U %G %m %y %s\n' | sort; }
# The fuseholder tool started at holder_at (its server never answers), held open through the
# descriptor hold on a fifo (closing it lets the holder end and unmount); a run where FUSE cannot
# be mounted is skipped.
start_holder() {   # start_holder FUSEHOLDER POINT
  holder_at="$2"
  mkfifo "$work/hold"
  "$1" "$holder_at" < "$work/hold" > "$work/holder.out" 2>&1 &
  holder=$!
  exec {hold}>"$work/hold"
  for _ in $(seq 300); do
    grep -qx ready "$work/holder.out" 2>/dev/null && break
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -qx ready "$work/holder.out" 2>/dev/null; then
    echo "skipped: FUSE could not be mounted: $(cat "$work/holder.out")"; exit 77
  fi
}

shipped="$(grep -A2 '"pdv-mask", "key-block"' "$src/framework/src/keys/provisioning.cpp" |
           grep -o '"[0-9A-F]\{20,\}"' | tr -d '"\n')"
[ ${#shipped} = 108 ] || fail "the shipped PDV key block was not found in the provisioning source"

case "$suite" in
layout)
  fresh || exit 1
  # It says what it did.
  for said in "made $R" "made config (02750)" "made etc (0700)" "made tmp (01770)" "made lst (01770)" \
               "made mailslot/Korvo/queues (0700)" \
               "config/pdvmask.ini is not there yet"; do
    grep -qF "$said" <<<"$made" || fail "the installation did not say \"$said\": $made"
  done
  out="$(install_root 2>&1)"; rc=$?
  [ $rc = 0 ] || fail "a second run failed: $out"
  ! grep -qE 'install-root: (made|gave|set|took) ' <<<"$out" || fail "a second run changed: $out"
  expect_stat "$R" "$S:$G 750"
  expect_stat "$R/config" "$S:$G 2750"
  for d in log espelho.log erro tmp/265 mailslot mailslot/Korvo; do expect_stat "$R/$d" "$S:$G 750"; done
  # What the service's user makes in config, even outside the root's group, is of the root's group.
  setpriv --reuid="$S" --regid="$FG" --clear-groups -- sh -c 'umask 027 && : > "$1"' sh "$R/config/novo.ini"
  expect_stat "$R/config/novo.ini" "$S:$G 640"
  rm -f "$R/config/novo.ini"
  expect_stat "$R/etc" "$S:$G 700"
  expect_stat "$R/tmp" "$S:$G 1770"
  expect_stat "$R/lst" "$S:$G 1770"
  expect_stat "$R/audit" "$S:$G 750"
  expect_stat "$R/mailslot/Korvo/queues" "$S:$G 700"
  expect_stat "$R/spool.265" "$S:$K 1730"
  out="$(install_root --check 2>&1)" && fail "the check passed a root without its key file"
  grep -q 'config/pdvmask.ini: is missing' <<<"$out" || fail "the check did not name the missing key file: $out"
  key_file
  expect_stat "$R/config/pdvmask.ini" "$S:$K 640"
  out="$(install_root --check 2>&1)" || fail "the check of the layout made is not clean: $out"

  # The sample settings for a root without any, from a prefix.
  mkdir -p "$work/prefix/share/korvo"
  cp -r "$src/examples/korvo-root" "$work/prefix/share/korvo/korvo-root"
  chmod -R a+rX "$work/prefix"
  fresh --prefix "$work/prefix" || exit 1
  expect_stat "$R/config/vessa.ini" "$S:$G 640"
  expect_stat "$R/config/empresas/LOJA0001" "$S:$G 2750"
  expect_stat "$R/config/prods/prods.db" "$S:$G 640"

  if [ -n "$korvessa" ]; then
    # korvessa as the service on the root made: it starts, makes its key file, and the layout
    # with what it made is as the layout says once the key file has its group.
    log="$work/korvessa.log"
    # (The leak check is off for it: what its end leaves on purpose for the threads it names,
    # the web-service client's lists among them, is not this test's subject.)
    (cd / && exec setpriv --reuid="$S" --regid="$G" --init-groups -- env KORVO_DIR="$R" \
       KORVO_PDVMK=pdv-mask-of-the-installation-test \
       ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$korvessa") >"$log" 2>&1 &
    pid=$!
    up=0
    for _ in $(seq 3000); do
      if compgen -G "$R/mailslot/Korvo/queues/pdvwr.*" >/dev/null; then up=1; break; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ $up = 1 ] || { fail "korvessa did not start on the root made:"; cat "$log" >&2; }
    kill -TERM "$pid"; wait "$pid"; rc=$?
    [ $rc = 0 ] || { fail "korvessa's end was not clean: $rc"; grep -v '^    #' "$log" | head -40 >&2; }
    pid=""
    [ -f "$R/config/pdvmask.ini" ] || fail "korvessa made no config/pdvmask.ini"
    out="$(install_root 2>&1)" || fail "the run after korvessa's first start failed: $out"
    grep -q "gave config/pdvmask.ini the PDV key's group $K" <<<"$out" ||
      fail "the run after the first start did not give the key file its group: $out"
    expect_stat "$R/config/pdvmask.ini" "$S:$K 640"
    out="$(install_root --check 2>&1)" || fail "the check after korvessa's run is not clean: $out"
  fi

  # The service's unit: the stop waits past the orderly end's deadline and its margin
  # (module/main.cpp), the masking's piece is not in it, and systemd takes it.
  unit="$src/examples/korvessa.service"
  deadline_ms="$(sed -n 's/.*kPrazoEncerramentoMs = \([0-9]*\);.*/\1/p' "$src/module/main.cpp")"
  margin_s="$(sed -n 's/.*kMargemPrazoS = \([0-9]*\);.*/\1/p' "$src/module/main.cpp")"
  stop_s="$(sed -n 's/^TimeoutStopSec=\([0-9]*\)$/\1/p' "$unit")"
  if [ -z "$deadline_ms" ] || [ -z "$margin_s" ] || [ -z "$stop_s" ] ||
     (( stop_s * 1000 <= deadline_ms + margin_s * 1000 )); then
    fail "the unit's TimeoutStopSec ($stop_s s) is not above the end's ${deadline_ms} ms and ${margin_s} s"
  fi
  grep -qx 'KillSignal=SIGTERM' "$unit" || fail "the unit does not stop korvessa with SIGTERM"
  grep -qx 'LimitNOFILE=[0-9]*' "$unit" || fail "the unit sets no open-files limit"
  ! grep -v '^#' "$unit" | grep -q 'KORVO_PDVMK' || fail "the unit holds KORVO_PDVMK"
  if [ -n "$korvessa" ]; then
    sed -e "s|^ExecStart=.*|ExecStart=$korvessa|" -e "s|^User=.*|User=$S|" -e "s|^Group=.*|Group=$G|" \
        "$unit" > "$work/korvessa.service"
    # It says what it ignores on lines that name the file, and exits 0 all the same.
    out="$(systemd-analyze verify "$work/korvessa.service" 2>&1)"; rc=$?
    if [ $rc != 0 ] || grep -q "^$work/korvessa.service:" <<<"$out"; then
      fail "systemd-analyze does not take the unit whole: $out"
    fi
  fi

  # The front-end's variant: tmp and the queues' folder given to its user and group, the
  # service's tmp/265 made first.
  fresh --front-end "$FE:$FG" || exit 1
  expect_stat "$R/tmp" "$FE:$FG 1770"
  expect_stat "$R/mailslot/Korvo/queues" "$FE:$FG 1770"
  expect_stat "$R/tmp/265" "$S:$G 750"
  key_file --front-end "$FE:$FG"
  out="$(install_root --front-end "$FE:$FG" --check 2>&1)" || fail "the front-end's layout is not clean: $out"
  # The front-end's group holding a member more.
  accounts usermod -a -G "$FG" "$B"
  out="$(install_root --front-end "$FE:$FG" --check 2>&1)" && fail "the check passed a front-end group with $B"
  grep -q "holds users beyond $S and $FE: $B" <<<"$out" || fail "the check did not name $B: $out"
  before="$(snapshot)"
  out="$(install_root --front-end "$FE:$FG" 2>&1)" && fail "the installation ran with $B in $FG"
  [ "$before" = "$(snapshot)" ] || fail "the refused installation changed the root"
  accounts gpasswd -d "$B" "$FG" >/dev/null
  ;;

weakened)
  # name | what weakens it (R: the root, P: the folder above it) | what the check says |
  # refuse: the installation refuses it, else it sets it right
  cases=(
    "config writable by the group|chmod g+w \$R/config|config: can be written by its group|refuse"
    "config without set-group-ID|chmod g-s \$R/config|config: has mode 0750, not 2750|repair"
    "settings file writable by the group|as \$S install -m 0664 /dev/null \$R/config/vessa.ini|config/vessa.ini: can be written by its group|refuse"
    "key file read by others|chmod o+r \$R/config/pdvmask.ini|config/pdvmask.ini: can be read by others|repair"
    "key file of the root's group|chgrp \$G \$R/config/pdvmask.ini|config/pdvmask.ini: has group \$G, not the PDV key's group \$K|repair"
    "key file with the shipped block|key_text \"[PDV-Mask]\\r\\nKey-Block = \$(tr A-F a-f <<<\$shipped)\\r\\n\"|config/pdvmask.ini: holds the shipped PDV key block|refuse"
    "key file without a block|key_text \"[pdv-mask]\\n\"|config/pdvmask.ini: holds the shipped PDV key block|refuse"
    "queues writable by the group|chmod 0770 \$R/mailslot/Korvo/queues|mailslot/Korvo/queues: has mode 0770, not 0700|repair"
    "queues open to the root's group|chmod 01770 \$R/mailslot/Korvo/queues|mailslot/Korvo/queues: its group \$G holds users beyond \$S: \$B \$M \$O|repair"
    "queues as an earlier installation left them|chgrp \$K \$R/mailslot/Korvo/queues; chmod 01770 \$R/mailslot/Korvo/queues|mailslot/Korvo/queues: has mode 1770, not 0700|repair"
    "queues writable by others|chmod 01777 \$R/mailslot/Korvo/queues|mailslot/Korvo/queues: can be written by others|refuse"
    "root of another user|chown \$O \$R|.: is \$O's, not \$S's|refuse"
    "root open to others|chmod 0755 \$R|.: has mode 0755, not 0750|repair"
    "folder above writable by the group|chmod g+w \$P|\$P: above the root, can be written by others without the sticky bit|refuse"
    "folder above of another user|chown \$O \$P|\$P: above the root, is \$O's|refuse"
    "link in config|ln -s /etc/shadow \$R/config/x.ini|config/x.ini: is a symbolic link|refuse"
    "settings file of another user|touch \$R/config/y.ini; chown \$O \$R/config/y.ini|config/y.ini: is \$O's|refuse"
    "etc read by the group|chmod 0750 \$R/etc|etc: has mode 0750, not 0700|repair"
    "key material read by the group|as \$S install -m 0640 /dev/null \$R/etc/K1.265.bin|etc/K1.265.bin: key material, can be read by others than its owner|repair"
    "tmp writable by others|chmod 1777 \$R/tmp|tmp: can be written by others|refuse"
    "lst as an earlier relkorvo made it|chmod 0755 \$R/lst|lst: has mode 0755, not 1770|repair"
    "lst made by root's relkorvo|chown root \$R/lst; chmod 0755 \$R/lst|lst: is root's, not \$S's|repair"
    "lst writable by others|chmod 1777 \$R/lst|lst: can be written by others|refuse"
    "lst not sticky|chmod 0770 \$R/lst|lst: can be written by its group without the sticky bit|refuse"
    "lst of another user|chown \$O \$R/lst|lst: is \$O's, not \$S's|refuse"
    "lst a link|rmdir \$R/lst; ln -s /tmp \$R/lst|lst: is a symbolic link, not a folder|refuse"
    "audit of an earlier installation|chmod 01770 \$R/audit|audit: has mode 1770, not 0750|repair"
    "audit writable by the group|chmod 0770 \$R/audit|audit: can be written by its group|refuse"
    "audit file read by the group|as \$S install -m 0640 /dev/null \$R/audit/korvessa.aud|audit/korvessa.aud: an audit file, can be read|repair"
    "tmp/265 of another user|chown \$O \$R/tmp/265|tmp/265: is \$O's, not \$S's|refuse"
    "journal file of root|touch \$R/log/LOG_0101.265|log/LOG_0101.265: is root's, not \$S's|repair"
    "a PDV folder root's Linkset2 made by path|mkdir -p \$R/pdv/in|pdv/in: is root's, made by a program of root's as itself|repair"
    "lock file read by the group|as \$S install -m 0640 /dev/null \$R/log/.trava|log/.trava: has mode 0640, not 0600|repair"
    "fifo in the journal's folder|mkfifo \$R/log/LOG_0102.265; chown \$S \$R/log/LOG_0102.265|log/LOG_0102.265: is a fifo|refuse"
    "mailslot writable by the group|chmod 0770 \$R/mailslot|mailslot: can be written by its group|refuse"
    "queues of another user|chown \$O \$R/mailslot/Korvo/queues|mailslot/Korvo/queues: is \$O's, not \$S's|refuse"
    "spool listable by its group|chmod 1770 \$R/spool.265|spool.265: has mode 1770, not 1730|repair"
    "spool not sticky|chmod 0730 \$R/spool.265|spool.265: can be written by its group without the sticky bit|refuse"
    "spool of the root's group|chgrp \$G \$R/spool.265|spool.265: has group \$G, not \$K|repair"
    "spool of another user|chown \$O \$R/spool.265|spool.265: is \$O's, not \$S's|refuse"
    "retry file read by the group|as \$S sh -c \"mkdir -m 0750 \$R/tmp/265/retry && install -m 0640 /dev/null \$R/tmp/265/retry/0001.mr\"|tmp/265/retry/0001.mr: a retry file, can be read|repair"
    "reprint file read by the group|as \$S sh -c \"mkdir -p -m 0750 \$R/log/basico/reimpr_c && install -m 0644 /dev/null \$R/log/basico/reimpr_c/r.dat\"|log/basico/reimpr_c/r.dat: a file of the reprint store, can be read|repair"
    "crash report read by the group|as \$S install -m 0644 /dev/null \$R/erro/265.dmp|erro/265.dmp: a crash report, can be read|repair"
    "hard links unprotected|KORVO_PROC_SYS=\$work/sys|fs.protected_hardlinks: is 0, not 1|refuse"
  )
  mkdir -p "$work/sys/fs"; echo 0 > "$work/sys/fs/protected_hardlinks"
  # One root made and given its key file; each case weakens a copy of it.
  fresh || exit 1
  key_file
  out="$(install_root --check 2>&1)" || fail "the check of the root made is not clean: $out"
  template="$P"
  share="${part%/*}" shares="${part#*/}" index=0
  for c in "${cases[@]}"; do
    index=$((index + 1))
    [ $(( (index - 1) % shares + 1 )) = "$share" ] || continue
    IFS='|' read -r name weaken says what <<<"$c"
    n=$((n + 1))
    P="$work/r$n"
    R="$P/korvo"
    cp -a "$template" "$P"
    unset KORVO_PROC_SYS
    case "$weaken" in
      KORVO_PROC_SYS=*) export KORVO_PROC_SYS="$work/sys" ;;
      *) eval "$weaken" ;;
    esac
    says="$(eval "echo \"$says\"")"
    out="$(install_root --check 2>&1)" && fail "[$name] the check passed it"
    grep -qF -- "check: $says" <<<"$out" || fail "[$name] the check did not say \"$says\": $out"
    before="$(snapshot)"
    out="$(install_root 2>&1)"; rc=$?
    if [ "$what" = refuse ]; then
      [ $rc = 1 ] || fail "[$name] the installation ran over it (exit $rc): $out"
      grep -qF -- "install-root: refused: $says" <<<"$out" || fail "[$name] the refusal did not say \"$says\": $out"
      [ "$before" = "$(snapshot)" ] || fail "[$name] the refused installation changed the root"
    else
      [ $rc = 0 ] || fail "[$name] the installation did not set it right (exit $rc): $out"
      out="$(install_root --check 2>&1)" || fail "[$name] the check after the installation: $out"
    fi
    unset KORVO_PROC_SYS
  done
  ;;
race)
  # The service's user swaps the journal's folder, while the installation gives it root's entry
  # there, for a link to a folder of root's files (the installation changes no file elsewhere),
  # and exchanges it with a fifo of its own (renameat2's RENAME_EXCHANGE in a loop, so the name
  # is never missing): the installation ends all the same.
  bound=(timeout -k 10 180)
  mkdir -m 0755 "$work/victim"
  v="$work/svc"
  mkdir -m 0700 "$v"; chown "$S" "$v"
  as "$S" mkfifo -m 0600 "$v/fifo"
  for swap in link fifo; do
    # A root of its own for each (the link's loop leaves what a run made meanwhile).
    fresh || exit 1
    key_file
    for k in $(seq 15); do
      touch "$R/log/LOG_0101.265" "$work/victim/LOG_0101.265"
      chown 0:0 "$R/log/LOG_0101.265" "$work/victim/LOG_0101.265"
      rm -f "$work/stop" "$v/started"
      if [ $swap = link ]; then
        as "$S" sh -c 'cd "$1" && while [ ! -e "$2/stop" ]; do
                         mv -T log log.real 2>/dev/null && ln -s "$2/victim" log && rm -f log &&
                         mv -T log.real log; done' sh "$R" "$work" &
      else
        as "$S" /usr/bin/python3 -c 'if True:
          import ctypes, os, sys
          libc = ctypes.CDLL(None, use_errno=True)
          a, b, stop, started = (x.encode() for x in sys.argv[1:5])
          said = False
          while not os.path.exists(stop):
              for _ in range(2):
                  if libc.renameat2(-100, a, -100, b, 2) != 0:
                      sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
              if not said:
                  open(started, "w").close()
                  said = True' \
          "$R/log" "$v/fifo" "$work/stop" "$v/started" &
      fi
      swapper=$!
      # The installation starts once the exchanges have begun.
      while [ $swap = fifo ] && [ ! -e "$v/started" ] && kill -0 "$swapper" 2>/dev/null; do sleep 0.01; done
      install_root >/dev/null 2>&1; rc=$?
      touch "$work/stop"; wait "$swapper" || [ $swap = link ] || fail "[$swap] run $k: the swap failed"
      [ -d "$R/log" ] && [ ! -L "$R/log" ] || { rm -f "$R/log"; as "$S" mv -T "$R/log.real" "$R/log"; }
      [ $rc != 124 ] || { fail "[$swap] run $k: the installation did not end"; break; }
      owner="$(stat -c %u "$work/victim/LOG_0101.265")"
      [ "$owner" = 0 ] || { fail "[$swap] run $k gave root's file outside the root to uid $owner"; break; }
    done
  done
  ;;
keyswap)
  # The service's user loops a swap of the PDV key file, which holds the shipped block, with a
  # link to its own fifo that it feeds a key block of its choice, with that fifo itself, with a
  # link to /dev/zero and with a link to another file of its own that holds its block, while
  # the check and the installation run: each ends, exits 1 naming a cause at the key file (the
  # walk's or the read's), and never reports the root as the layout says on a block the service
  # fed it (only a read of something else than the file the walk saw can find it clean). A
  # memory limit keeps an endless read from taking the machine's memory.
  fresh || exit 1
  key_file
  bound=(timeout -k 10 180)
  key_text "[pdv-mask]\nkey-block=$shipped\n"
  fed="[pdv-mask]\nkey-block=$(od -An -N54 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)\n"
  # The service's fifo and other file, outside the root (the walk refuses a fifo inside it).
  v="$work/svc"
  mkdir -m 0700 "$v"; chown "$S" "$v"
  as "$S" sh -c 'cd "$1" && mkfifo -m 0600 feed && printf "$2" > other.ini && chmod 0640 other.ini' \
     sh "$v" "$fed"
  # What the service puts at the key file's name, made as $v/lnk and renamed in over the key
  # file (kept as $v/real.ini, a second link, and renamed back): the name is never missing.
  kinds=("ln -s $v/feed" "ln $v/feed" "ln -s /dev/zero" "ln -s $v/other.ini")
  for kind in "${kinds[@]}"; do
    rm -f "$work/stop"
    as "$S" sh -c 'cd "$1" && ln pdvmask.ini "$3/real.ini" && '"$kind"' "$3/lnk" &&
                   while [ ! -e "$2/stop" ]; do
                     mv -T "$3/lnk" pdvmask.ini && '"$kind"' "$3/lnk" &&
                     mv -T "$3/real.ini" pdvmask.ini && ln pdvmask.ini "$3/real.ini"
                   done; rm -f "$3/real.ini" "$3/lnk"' sh "$R/config" "$work" "$v" &
    swapper=$!
    as "$S" sh -c 'while [ ! -e "$3/stop" ]; do printf "$2" > "$1"; done' sh "$v/feed" "$fed" "$work" &
    feeder=$!
    for k in $(seq 20); do
      check=--check
      [ $((k % 3)) != 0 ] || check=""
      out="$( (ulimit -v 1048576; install_root $check) 2>&1)"; rc=$?
      if [ $rc = 124 ]; then fail "[$kind] run $k ${check:-(installation)}: did not end"; break; fi
      if grep -q 'is as the layout says (service' <<<"$out"; then
        fail "[$kind] run $k ${check:-(installation)}: reported a key block the service fed it: $out"; break
      fi
      if [ $rc != 1 ] && ! grep -q 'config/pdvmask.ini is not there yet' <<<"$out"; then
        fail "[$kind] run $k ${check:-(installation)}: exit $rc: $out"; break
      fi
      grep -q 'config/pdvmask.ini\(: \| is not there yet\)' <<<"$out" ||
        { fail "[$kind] run $k ${check:-(installation)}: named no cause at the key file: $out"; break; }
    done
    # The feeder, told to stop, is let through an open of its fifo by a reader held until it ends.
    touch "$work/stop"; wait "$swapper"
    exec {hold}<>"$v/feed"; wait "$feeder"; exec {hold}<&-
    [ -f "$R/config/pdvmask.ini" ] && [ ! -L "$R/config/pdvmask.ini" ] ||
      { fail "[$kind] the swap left no key file"; break; }
  done
  # Without the swap: the shipped block is refused, and a key file larger than one may be too.
  out="$(install_root --check 2>&1)"
  grep -q 'config/pdvmask.ini: holds the shipped PDV key block' <<<"$out" || fail "the shipped block was not named: $out"
  as "$S" sh -c 'head -c 70000 /dev/zero | tr "\\0" x >> "$1"' sh "$R/config/pdvmask.ini"
  out="$(install_root --check 2>&1)"
  grep -q 'config/pdvmask.ini: holds [0-9]* bytes, more than the 65536' <<<"$out" ||
    fail "a key file past the limit was not named: $out"
  ;;
linkswap)
  # A member's file (0660, of the root's group) that the service's user may hard link (it can
  # read and write it), and the link it makes in a folder of its own on the root's file system.
  # The service's user exchanges the key file, which root is about to give the key group, with
  # that link (renameat2's RENAME_EXCHANGE: the name is never missing); the member's file never
  # changes. Root's change is taken only through a descriptor of the entry the walk saw.
  fresh || exit 1
  key_file
  bound=(timeout -k 10 180)
  mkdir -m 0755 "$work/m"; chown "$M" "$work/m"
  member="$work/m/notas.ini"
  as "$M" sh -c 'umask 007; printf "[notas]\nx=1\n" > "$1"' sh "$member"
  chgrp "$G" "$member"; chmod 0660 "$member"
  v="$work/svc"
  mkdir -m 0700 "$v"; chown "$S" "$v"
  as "$S" ln "$member" "$v/lnk" || { fail "the service's user could not link the member's file"; exit 1; }
  member_was="$(stat -c '%U:%G %a' "$member") $(md5sum < "$member")"
  key_ino="$(stat -c %i "$R/config/pdvmask.ini")"
  # exchange [loop STOP STARTED]: one exchange of the key file's name with the link, or a loop
  # of them until STOP exists (STARTED made once the first pair is done).
  exchange() {
    as "$S" /usr/bin/python3 -c 'if True:
      import ctypes, os, sys
      libc = ctypes.CDLL(None, use_errno=True)
      a, b = sys.argv[1].encode(), sys.argv[2].encode()
      def swap():
          if libc.renameat2(-100, a, -100, b, 2) != 0:
              sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
      if len(sys.argv) == 3:
          swap(); sys.exit(0)
      stop, started = sys.argv[4], sys.argv[5]
      said = False
      while not os.path.exists(stop):
          swap(); swap()
          if not said:
              open(started, "w").close(); said = True' "$R/config/pdvmask.ini" "$v/lnk" "$@"
  }
  # The key file back at its name, of the root's group again (the next run gives it the key group).
  key_back() {
    [ "$(stat -c %i "$R/config/pdvmask.ini")" = "$key_ino" ] || exchange
    chgrp "$G" "$R/config/pdvmask.ini"
  }
  member_same() {   # member_same WHAT
    local now; now="$(stat -c '%U:%G %a' "$member") $(md5sum < "$member")"
    [ "$now" = "$member_was" ] || { fail "$1: the member's file changed: $member_was -> $now"; return 1; }
  }

  # The seam: the exchange made once, at the step named, for the key file alone.
  seam="$work/seam"
  cat > "$seam" <<SEAM
#!/bin/sh
[ "\$1" = "\$(cat $work/seam.step)" ] && [ "\$2" = config/pdvmask.ini ] || exit 0
exec setpriv --reuid=$S --regid=$(id -g "$S") --init-groups -- /usr/bin/python3 -c \\
  'import ctypes, sys; sys.exit(ctypes.CDLL(None).renameat2(-100, sys.argv[1].encode(), -100, sys.argv[2].encode(), 2) != 0)' \\
  "$R/config/pdvmask.ini" "$v/lnk"
SEAM
  chmod 0700 "$seam"
  for step in entry opened; do
    key_back
    echo "$step" > "$work/seam.step"
    out="$(KORVO_INSTALL_SEAM="$seam" install_root 2>&1)"; rc=$?
    member_same "[seam $step]"
    [ "$(stat -c %i "$R/config/pdvmask.ini")" != "$key_ino" ] || fail "[seam $step] the seam did not swap: $out"
    if [ $step = entry ]; then
      # The entry is no longer the walk's: root changes nothing more and says so.
      [ $rc = 2 ] || fail "[seam $step] exit $rc, not 2: $out"
      grep -qF "config/pdvmask.ini is no longer the entry the walk saw: another file now" <<<"$out" ||
        fail "[seam $step] the installation did not name the swapped key file: $out"
      [ "$(stat -c %G "$v/lnk")" = "$G" ] || fail "[seam $step] the key file set aside was changed"
    else
      # Opened before the swap: the key file the walk saw gets the group, wherever it is now.
      [ "$(stat -c %G "$v/lnk")" = "$K" ] || fail "[seam $step] the key file did not get the key group: $out"
    fi
  done

  # The race: the exchange in a loop by the service's user while the installation runs.
  for k in $(seq 25); do
    key_back
    rm -f "$work/stop" "$v/started"
    exchange loop "$work/stop" "$v/started" &
    swapper=$!
    while [ ! -e "$v/started" ] && kill -0 "$swapper" 2>/dev/null; do sleep 0.01; done
    out="$(install_root 2>&1)"; rc=$?
    touch "$work/stop"; wait "$swapper" || fail "[race] run $k: the swap failed"
    [ $rc != 124 ] || { fail "[race] run $k: the installation did not end"; break; }
    member_same "[race] run $k (exit $rc)" || break
  done
  ;;
fuse)
  fuseholder="${3:-}"
  [ -x "$fuseholder" ] || { echo "usage: $0 fuse SOURCE_DIR FUSEHOLDER" >&2; exit 2; }
  fresh || exit 1
  key_file
  out="$(install_root --check 2>&1)" || fail "[fuse] the check of the layout made is not clean: $out"
  # The service makes a folder in its log folder, and a FUSE server is mounted on it. (The
  # snapshots pass over the log folder: a look at the mount point would wait on the server.)
  as "$S" mkdir -m 0750 "$R/log/mnt"
  start_holder "$fuseholder" "$R/log/mnt"
  before="$(find "$P" -path "$R/log" -prune -o -printf '%p %U %G %m %y %s\n' | sort)"
  # Each run must end, given the root through a link above it (the mount table names the real
  # path: the link is refused before anything is walked) and as it is (the mount is named). One
  # still running at 120 s is named (exit 124 here) and the server is then let go, so that what
  # waits on it (the run's find, a grandchild no timeout's kill reaches) ends too; the runs after
  # it meet no mount.
  ln -s "$P" "$work/via"
  for run in "--check $work/via/korvo" "$work/via/korvo" "--check" ""; do
    case "$run" in --check*) RG="${run#--check}"; run=--check ;; *) RG="$run"; run="" ;; esac
    RG="${RG# }"
    what="${run:-the installation}${RG:+ through a link}"
    says="log/mnt: is a mount point (fuse)"
    [ -z "$RG" ] || says="$work/via: is a symbolic link (give the real path)"
    install_root $run > "$work/run.out" 2>&1 {hold}>&- &
    runner=$!
    give_up=$((SECONDS + 120))
    while kill -0 "$runner" 2>/dev/null && [ $SECONDS -lt $give_up ]; do sleep 0.1; done
    if kill -0 "$runner" 2>/dev/null; then
      kill -TERM "$holder"
      wait "$holder"; holder=""
      wait "$runner"; rc=124
    else
      wait "$runner"; rc=$?
    fi
    out="$(cat "$work/run.out")"
    RG=""
    [ $rc != 124 ] || { fail "[fuse] $what did not end within 120 s: $out"; break; }
    [ $rc = 1 ] || fail "[fuse] $what exited $rc, not 1: $out"
    grep -qF "$says" <<<"$out" || fail "[fuse] $what did not say \"$says\": $out"
  done
  grep -qF "nothing changed" <<<"$out" || fail "[fuse] the installation did not say it changed nothing: $out"
  after="$(find "$P" -path "$R/log" -prune -o -printf '%p %U %G %m %y %s\n' | sort)"
  [ "$before" = "$after" ] || fail "[fuse] the refused installation changed the root"
  # The mount gone, the root is as the layout says again.
  if [ -n "$holder" ]; then exec {hold}>&-; wait "$holder"; holder=""; fi
  as "$S" rmdir "$holder_at" 2>/dev/null || true
  out="$(install_root --check 2>&1)" || fail "[fuse] the check after the unmount is not clean: $out"
  ;;
slots)
  fuseholder="${3:-}"
  [ -x "$fuseholder" ] || { echo "usage: $0 slots SOURCE_DIR FUSEHOLDER" >&2; exit 2; }
  fresh || exit 1
  key_file
  out="$(install_root --check 2>&1)" || fail "[slots] the check of the layout made is not clean: $out"
  # A member's file at a message slot: named with its owner.
  as "$B" sh -c "umask 022; : > '$R/tmp/arq_0007.msg'"
  out="$(install_root --check 2>&1)" && fail "[slots] the check passed a member's file at a slot"
  grep -qF "check: tmp/arq_0007.msg: holds a message slot, a file of $B" <<<"$out" ||
    fail "[slots] the check did not name the member's file at a slot: $out"
  # A mount whose server never answers at another slot (the fuseholder tool's, root's): named
  # with the account that mounted it, from the mount table alone; the check ends.
  as "$B" mkdir -m 0755 "$R/tmp/arq_0008.msg"
  start_holder "$fuseholder" "$R/tmp/arq_0008.msg"
  out="$(timeout -k 10 120 bash "$script" --root "$R" --user "$S" --group "$G" --key-group "$K" --check 2>&1 {hold}>&-)"
  rc=$?
  [ $rc = 1 ] || fail "[slots] the check with a mount at a slot exited $rc, not 1: $out"
  grep -qF "check: tmp/arq_0008.msg: holds a message slot, mounted by root" <<<"$out" ||
    fail "[slots] the check did not name who mounted at a slot: $out"
  exec {hold}>&-; wait "$holder"; holder=""
  rmdir "$holder_at" 2>/dev/null || true
  rm -f "$R/tmp/arq_0007.msg"
  out="$(install_root --check 2>&1)" || fail "[slots] the check once the slots are free: $out"
  ;;
left)
  # Both earlier layouts at once: audit/ 01770 (bebf4404's) and the queues' folder 01770 of the
  # group (30dd0744's), where a member of the group left a folder with a file and a folder in
  # it, a file, a link to a folder of root's, a socket and a folder named like a reader's
  # private name. The check names each; README step 8 (the installation run again) removes
  # them, never following the link, and the check is then clean.
  fresh || exit 1
  key_file
  Q="$R/mailslot/Korvo/queues"
  chmod 01770 "$R/audit" "$Q"
  chgrp "$G" "$Q"
  as "$B" sh -c 'set -e
    mkdir "$1/d" "$1/d/sub"; echo x > "$1/d/dentro"; echo x > "$1/f"; ln -s /etc "$1/l"
    mkdir "$2/.0badcafe.AbCdEfGhIjKlMnOp"; echo x > "$2/.0badcafe.AbCdEfGhIjKlMnOp/x"
    perl -MSocket -e "socket(S, AF_UNIX, SOCK_DGRAM, 0) && bind(S, pack_sockaddr_un(shift)) or exit 1" "$2/s"
  ' sh "$R/audit" "$Q" || fail "[left] the member could not leave its entries"
  as "$S" sh -c 'umask 077; echo x > "$1/01010000.265"' sh "$R/audit"
  out="$(install_root --check 2>&1)" && fail "[left] the check passed with the member's entries: $out"
  for said in "audit/d: is a folder of $B" "audit/f: is a file of $B" \
              "audit/l: is a symbolic link of $B" \
              "mailslot/Korvo/queues/.0badcafe.AbCdEfGhIjKlMnOp: is a folder of $B" \
              "mailslot/Korvo/queues/s: is a socket of $B"; do
    grep -qF "$said" <<<"$out" || fail "[left] the check does not say '$said': $out"
  done
  out="$(install_root 2>&1)" || fail "[left] the installation failed: $out"
  for r in audit/d audit/f audit/l mailslot/Korvo/queues/.0badcafe.AbCdEfGhIjKlMnOp mailslot/Korvo/queues/s; do
    grep -qF "removed $r, which another user left there" <<<"$out" || fail "[left] '$r' removed unsaid: $out"
    [ ! -e "$R/$r" ] && [ ! -L "$R/$r" ] || fail "[left] $r is still there"
  done
  [ -f /etc/passwd ] && [ -d /etc ] || fail "[left] the link was followed"
  [ -f "$R/audit/01010000.265" ] || fail "[left] the service's audit file went"
  expect_stat "$R/audit" "$S:$G 750"
  expect_stat "$Q" "$S:$G 700"
  out="$(install_root --check 2>&1)" || fail "[left] the check after the installation is not clean: $out"

  # What korvessa's start set aside there: the member's entries in the service's closed folder
  # ".recusados", and a member's folder below the folder taken back whole into it. The check
  # names each of the member's; the installation removes them and keeps the service's folders.
  A="$R/audit/.recusados"
  V="$A/audit.1765000000.AbCdEfGhIjKl"
  mkdir -m 0700 "$A" "$V"
  chown "$S:$G" "$A" "$V"
  echo x > "$A/g"; mkdir -m 0755 "$A/e" "$V/h"; echo x > "$A/e/x"; echo x > "$V/h/x"
  chown -R "$B" "$A/g" "$A/e" "$V/h"
  out="$(install_root --check 2>&1)" && fail "[left] the check passed with what korvessa set aside: $out"
  for said in "audit/.recusados/g: is a file of $B, left while audit was the group's, set aside by korvessa" \
              "audit/.recusados/e: is a folder of $B, left while audit was the group's, set aside by korvessa" \
              "audit/.recusados/audit.1765000000.AbCdEfGhIjKl/h: is a folder of $B, left while audit was the group's, set aside by korvessa"; do
    grep -qF "$said" <<<"$out" || fail "[left] the check does not say '$said': $out"
  done
  ! grep -qF "audit/.recusados/e/x" <<<"$out" || fail "[left] the check named what lies in the member's folder: $out"
  ! grep -qF "an audit file" <<<"$out" || fail "[left] the check took a set-aside file for an audit file: $out"
  out="$(install_root 2>&1)" || fail "[left] the installation failed beside what korvessa set aside: $out"
  for r in audit/.recusados/g audit/.recusados/e audit/.recusados/audit.1765000000.AbCdEfGhIjKl/h; do
    grep -qF "removed $r, which another user left there" <<<"$out" || fail "[left] '$r' removed unsaid: $out"
    [ ! -e "$R/$r" ] || fail "[left] $r is still there"
  done
  expect_stat "$A" "$S:$G 700"
  expect_stat "$V" "$S:$G 700"
  out="$(install_root --check 2>&1)" || fail "[left] the check once the set-aside entries went is not clean: $out"

  # A mount the member makes on a folder of its own there once the walk is done (through the
  # seam, just before the removal): the removal never looks into it and the installation ends,
  # naming it; once it is gone the next run removes the rest.
  fuseholder="${3:-}"
  [ -x "$fuseholder" ] || { echo "usage: $0 left SOURCE_DIR FUSEHOLDER" >&2; exit 2; }
  chmod 01770 "$R/audit"
  as "$B" sh -c 'mkdir "$1/d2" "$1/d2/sub" && echo x > "$1/d2/x"' sh "$R/audit" ||
    fail "[left] the member could not leave its folder"
  seam="$work/seam-left"
  cat > "$seam" <<SEAM
#!/bin/bash
[ "\$1 \$2" = "left audit/d2" ] || exit 0
"$fuseholder" "$R/audit/d2/sub" <> "$work/hold-left" > "$work/holder-left.out" 2>&1 &
echo \$! > "$work/holder-left.pid"
for _ in \$(seq 300); do grep -qx ready "$work/holder-left.out" 2>/dev/null && exit 0; sleep 0.1; done
SEAM
  chmod 0755 "$seam"
  mkfifo "$work/hold-left"
  holder_at="$R/audit/d2/sub"
  KORVO_INSTALL_SEAM="$seam" install_root > "$work/run.out" 2>&1 &
  runner=$!
  give_up=$((SECONDS + 120))
  while kill -0 "$runner" 2>/dev/null && [ $SECONDS -lt $give_up ]; do sleep 0.1; done
  holder="$(cat "$work/holder-left.pid" 2>/dev/null)"
  grep -qx ready "$work/holder-left.out" 2>/dev/null || {
    echo "skipped: FUSE could not be mounted: $(cat "$work/holder-left.out")"; exit 77; }
  if kill -0 "$runner" 2>/dev/null; then
    kill -TERM "$holder"; wait "$runner"; rc=124
  else
    wait "$runner"; rc=$?
  fi
  out="$(cat "$work/run.out")"
  [ $rc != 124 ] || fail "[left] the installation waited on the mount: $out"
  [ $rc = 2 ] || fail "[left] the installation exited $rc, not 2, beside the mount: $out"
  grep -qF "audit/d2/sub is a mount point now: never looked at" <<<"$out" ||
    fail "[left] the installation did not name the mount: $out"
  if [ -n "$holder" ]; then kill -TERM "$holder" 2>/dev/null; while kill -0 "$holder" 2>/dev/null; do sleep 0.1; done; holder=""; fi
  out="$(install_root 2>&1)" || fail "[left] the installation after the unmount failed: $out"
  [ ! -e "$R/audit/d2" ] || fail "[left] audit/d2 is still there"
  out="$(install_root --check 2>&1)" || fail "[left] the check at the end is not clean: $out"
  ;;
many)
  # Thousands of a member's entries in an earlier layout's audit/ (01770), some where it left
  # them and some where korvessa's start set them aside (".recusados", and the folder taken back
  # whole below it): the check names each once and the installation removes each, both within
  # seconds (a bound far above that, against a run that spends a process or more on each entry).
  fresh || exit 1
  key_file
  chmod 01770 "$R/audit"
  A="$R/audit/.recusados"
  V="$A/audit.1765000000.AbCdEfGhIjKl"
  mkdir -m 0700 "$A" "$V"
  chown "$S:$G" "$A" "$V"
  chmod 0777 "$A" "$V"   # the member makes its entries there as the start would have left them
  as "$B" perl -e '
    my ($audit, $aside, $whole) = @ARGV;
    for my $i (1 .. 1000) { open(my $f, ">", "$audit/f$i") or die "$audit/f$i: $!"; close $f; }
    for my $i (1 .. 100) { mkdir("$audit/d$i") && open(my $f, ">", "$audit/d$i/x") or die "$audit/d$i: $!"; }
    for my $i (1 .. 800) { open(my $f, ">", "$aside/g$i") or die "$aside/g$i: $!"; close $f; }
    for my $i (1 .. 100) { mkdir("$whole/h$i") && open(my $f, ">", "$whole/h$i/x") or die "$whole/h$i: $!"; }
  ' "$R/audit" "$A" "$V" || fail "[many] the member could not leave its entries"
  chmod 0700 "$A" "$V"
  as "$S" sh -c 'umask 077; echo x > "$1/01010000.265"' sh "$R/audit"
  expected=()
  for i in $(seq 1000); do expected+=("audit/f$i: is a file of $B, left while audit was the group's (the installation removes it, with all below it)"); done
  for i in $(seq 100); do expected+=("audit/d$i: is a folder of $B, left while audit was the group's (the installation removes it, with all below it)"); done
  for i in $(seq 800); do expected+=("audit/.recusados/g$i: is a file of $B, left while audit was the group's, set aside by korvessa (the installation removes it, with all below it)"); done
  for i in $(seq 100); do expected+=("audit/.recusados/audit.1765000000.AbCdEfGhIjKl/h$i: is a folder of $B, left while audit was the group's, set aside by korvessa (the installation removes it, with all below it)"); done
  # timed WHAT RC [ARGS]: the installation with ARGS, its output in out; it must exit RC within
  # 60 s (it takes seconds; a process an entry took minutes).
  timed() {
    local what="$1" want="$2" begun=$SECONDS rc took; shift 2
    out="$(install_root "$@" 2>&1)"; rc=$?
    took=$((SECONDS - begun))
    echo "[many] $what took ${took} s on ${#expected[@]} entries"
    [ $rc = "$want" ] || fail "[many] $what exited $rc, not $want: $(tail -5 <<<"$out")"
    [ "$took" -le 60 ] || fail "[many] $what took ${took} s on ${#expected[@]} entries"
  }
  bound=(timeout 300)
  timed "the check" 1 --check
  said="$(grep -F ", left while audit was the group's" <<<"$out" | sed 's/^[a-z-]*: //' | sort)"
  [ "$said" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "[many] the check does not name each entry once: $(diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$said") | head -5)"
  grep -qF "audit: has mode 1770, not 0750" <<<"$out" || fail "[many] the check does not name audit's mode"
  ! grep -qF "/x: is a" <<<"$out" || fail "[many] the check named what lies in a member's folder"
  timed "the installation" 0
  removed="$(grep -F ", which another user left there" <<<"$out" | sort)"
  [ "$removed" = "$(printf '%s\n' "${expected[@]}" | sed 's/^\([^:]*\):.*/install-root: removed \1, which another user left there/' | sort)" ] ||
    fail "[many] the installation does not say each removal once: $(grep -c ', which another user left there' <<<"$out") lines"
  left_now="$(find "$R/audit" -mindepth 1 -user "$B" | head -3)"
  [ -z "$left_now" ] || fail "[many] entries of the member are still there: $left_now"
  [ -f "$R/audit/01010000.265" ] || fail "[many] the service's audit file went"
  expect_stat "$R/audit" "$S:$G 750"
  expect_stat "$A" "$S:$G 700"
  expect_stat "$V" "$S:$G 700"
  bound=()
  out="$(install_root --check 2>&1)" || fail "[many] the check after the installation is not clean: $out"
  ;;
reports)
  # lst/ is the group's to make names in: a member makes the report folders of another member
  # and of the service (whose folder root's reports use) first, and a link named for nobody.
  # The check names each with who holds it; the installation removes them, never following the
  # link, and keeps the folders each user holds under its own login or uid.
  fresh || exit 1
  key_file
  as "$B" sh -c 'set -e
    mkdir -m 0777 "$1/$2" "$1/$3" "$1/$4"; echo x > "$1/$2/LOG_0101.PRN"; ln -s /etc "$1/outro"
  ' sh "$R/lst" "$M" "$S" "$B" || fail "[reports] the member could not make its entries"
  o_uid="$(id -u "$O")"
  as "$O" mkdir -m 0750 "$R/lst/$o_uid" || fail "[reports] the other account could not make its folder"
  out="$(install_root --check 2>&1)" && fail "[reports] the check passed with the member's folders: $out"
  for said in "lst/$M: is a folder of $B, not of the user it is named for" \
              "lst/$S: is a folder of $B, not of the user it is named for" \
              "lst/outro: is a symbolic link of $B, not of the user it is named for"; do
    grep -qF "$said" <<<"$out" || fail "[reports] the check does not say '$said': $out"
  done
  for kept in "lst/$B:" "lst/$o_uid:"; do
    ! grep -qF "$kept" <<<"$out" || fail "[reports] the check names '$kept', a folder of its own user: $out"
  done
  out="$(install_root 2>&1)" || fail "[reports] the installation failed: $out"
  for r in "lst/$M" "lst/$S" lst/outro; do
    grep -qF "removed $r, which another user left there" <<<"$out" || fail "[reports] '$r' removed unsaid: $out"
    [ ! -e "$R/$r" ] && [ ! -L "$R/$r" ] || fail "[reports] $r is still there"
  done
  [ -f /etc/passwd ] && [ -d /etc ] || fail "[reports] the link was followed"
  [ -d "$R/lst/$B" ] && [ -d "$R/lst/$o_uid" ] || fail "[reports] a user's own folder went"
  expect_stat "$R/lst" "$S:$G 1770"
  out="$(install_root --check 2>&1)" || fail "[reports] the check after the installation is not clean: $out"
  ;;
*) echo "usage: $0 layout|weakened|race|keyswap|linkswap|fuse|slots|left|many|reports SOURCE_DIR [KORVESSA|FUSEHOLDER]" >&2; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)" >&2; exit 1; fi
echo "passed: $suite"

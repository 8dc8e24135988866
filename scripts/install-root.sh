#!/usr/bin/env bash
# Makes the product root of a shared machine as the layout says (docs/installation.md), or, with
# --check, reports what in an existing root is not as it says. Run as root.
#
#   bash scripts/install-root.sh --root DIR --user SERVICE --group GROUP --key-group KEYGROUP \
#        [--prefix PREFIX] [--module 265] [--front-end USER:GROUP] [--check]
#
# SERVICE runs korvessa and owns the root and everything the service relies on; GROUP (the PDV
# front-ends' and back-office users') is the root's group; KEYGROUP holds the users named for the
# PDV front-end and the back office, who read the PDV key file config/pdvmask.ini; the back
# office hands korvessa its decisions by the spool `spool.<module>` (the service's, KEYGROUP,
# 01730), not by the queues. `mailslot/Korvo/queues` is SERVICE's alone (0700); with
# --front-end USER:GROUP the PDV front-end runs as USER of its own, and `tmp` and
# `mailslot/Korvo/queues` are given to USER and GROUP (a group holding only USER and SERVICE;
# 01770). With --prefix, a root without settings gets the sample settings of
# PREFIX/share/korvo/korvo-root/config, which the installation then edits. `lst`, where
# relkorvo writes each user's reports in a folder of that user's own, is the service's, GROUP's,
# 01770.
#
# The installation first looks at the whole layout and changes nothing when any of it cannot be
# made safe (an entry of another user, a link, a folder or settings file that others could
# write, a folder above the root that others can write, the shipped PDV key block,
# fs.protected_hardlinks off, ...): it names each and exits 1. Otherwise it makes what is
# missing and sets what differs, saying each change, and checks the result. Run it again once
# korvessa has made config/pdvmask.ini at its first start: it gives that file the key group.
# Inside the root it acts as SERVICE (setpriv); root's own changes there (chown, chgrp) go
# through a descriptor of the very entry the walk saw and never follow a link.
#
# --check changes nothing: it names every entry that is not as the layout says and exits 1 when
# there is one, 0 when the root is as it says. KORVO_PROC_SYS (default /proc/sys) is where
# fs/protected_hardlinks is read (tests give a copy); KORVO_INSTALL_SEAM, for tests alone, names
# a program run at the steps of root's changes (as_root).
set -euo pipefail
umask 077

usage() {
  echo "usage: $0 --root DIR --user SERVICE --group GROUP --key-group KEYGROUP" \
       "[--prefix PREFIX] [--module N] [--front-end USER:GROUP] [--check]" >&2
  exit 2
}

root="" svc="" grp="" keygrp="" prefix="" modulo=265 fe="" fegrp="" check=0
while [ $# -gt 0 ]; do
  case "$1" in --check) ;; *) [ $# -ge 2 ] || usage ;; esac
  case "$1" in
    --root) root="${2:-}"; shift 2 ;;
    --user) svc="${2:-}"; shift 2 ;;
    --group) grp="${2:-}"; shift 2 ;;
    --key-group) keygrp="${2:-}"; shift 2 ;;
    --prefix) prefix="${2:-}"; shift 2 ;;
    --module) modulo="${2:-}"; shift 2 ;;
    --front-end) fe="${2%%:*}"; fegrp="${2#*:}"; [ "$fegrp" != "${2:-}" ] || usage; shift 2 ;;
    --check) check=1; shift ;;
    *) usage ;;
  esac
done
[ -n "$root" ] && [ -n "$svc" ] && [ -n "$grp" ] && [ -n "$keygrp" ] || usage
[[ "$modulo" =~ ^[0-9]{1,3}$ ]] || usage
case "$root" in /*) ;; *) echo "install-root: --root must be an absolute path" >&2; exit 2 ;; esac
root="${root%/}"
[ -n "$root" ] || { echo "install-root: the product root cannot be /" >&2; exit 2; }
case "$root/" in */../*|*/./*|*//*) echo "install-root: --root must be a plain path" >&2; exit 2 ;; esac
if [ "$(id -u)" -ne 0 ]; then echo "install-root: run as root" >&2; exit 2; fi

me="install-root"
[ "$check" = 1 ] && me="check"
die() { echo "$me: $*" >&2; exit 2; }

# The accounts named.
uid_of() { getent passwd "$1" | cut -d: -f3; }
gid_of() { getent group "$1" | cut -d: -f3; }
svc_uid="$(uid_of "$svc")"; [ -n "$svc_uid" ] || die "no user $svc"
grp_gid="$(gid_of "$grp")"; [ -n "$grp_gid" ] || die "no group $grp"
key_gid="$(gid_of "$keygrp")"; [ -n "$key_gid" ] || die "no group $keygrp"
[ "$svc_uid" != 0 ] || die "the service's user cannot be root"
[ "$key_gid" != "$grp_gid" ] || die "the PDV key's group must not be the root's group $grp (every member would read the key)"
fe_uid="" fe_gid=""
if [ -n "$fe" ]; then
  fe_uid="$(uid_of "$fe")"; [ -n "$fe_uid" ] || die "no user $fe"
  fe_gid="$(gid_of "$fegrp")"; [ -n "$fe_gid" ] || die "no group $fegrp"
  [ "$fe_uid" != "$svc_uid" ] && [ "$fe_uid" != 0 ] || die "--front-end names a user of its own, not the service's or root"
  [ "$fe_gid" != "$grp_gid" ] && [ "$fe_gid" != "$key_gid" ] || die "--front-end's group holds that user and the service only"
fi
mod="$(printf '%03d' "$((10#$modulo))")"

# The users of a group: those its entry lists and those whose own group it is.
members_of() {
  local gid="$1"
  {
    getent group "$gid" | cut -d: -f4 | tr ',' '\n'
    getent passwd | awk -F: -v g="$gid" '$4 == g { print $1 }'
  } | sed '/^$/d' | sort -u
}

# The PDV key block every copy of the programs carries in clear (the provisioning file's shipped
# [pdv-mask] key-block): a PDV key file that holds it, or none, masks with a key anyone has.
shipped_block="731C200065C3134E1D2F3BA66CD9269200D922428B737D37580A097967A9CCBB4E0491D844B4A7EF152699AFADA12B7694E357A4739C"
# The key-block of a PDV key file's text on standard input as the programs read it ([pdv-mask],
# names either case), in upper case; empty when it has none (the programs then take the shipped one).
key_block_of() {
  tr -d '\r' | awk '
    /^[ \t]*\[/ { s = tolower($0); gsub(/[ \t\[\]]/, "", s); next }
    s == "pdv-mask" && index($0, "=") > 0 {
      k = tolower(substr($0, 1, index($0, "=") - 1)); gsub(/[ \t]/, "", k)
      if (k == "key-block") { v = substr($0, index($0, "=") + 1); gsub(/[ \t]/, "", v); print toupper(v); exit }
    }'
}

# A command as the service's user, with the root's group and its own groups (as its unit runs).
as_svc() { setpriv --reuid="$svc_uid" --regid="$grp_gid" --init-groups -- "$@"; }

# read_walked NAME MAX: the file NAME of the root read as the service, and only the file the walk
# saw there: opened without following a link and without waiting (a fifo is never waited on),
# taken when what was opened is a regular file of the walk's device and inode that holds at most
# MAX bytes. Its text on standard output (NUL bytes, which bash cannot carry, left out); else
# false, with the cause on standard output. perl (perl-base, which every Debian system has)
# makes the calls bash cannot: open(2) with O_NOFOLLOW|O_NONBLOCK, fstat(2) of what it opened.
read_walked() {
  as_svc perl -e '
    use strict; use warnings; use Fcntl;
    my ($path, $walked, $max) = @ARGV;
    sub cause { print @_; exit 3; }
    my $gone = "is no longer the file the walk saw";
    sysopen(my $fh, $path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
      or cause($!{ELOOP} ? "$gone: a symbolic link now (not read)"
             : $!{ENOENT} ? "$gone: removed (not read)"
             : "cannot be read by the service'"'"'s user: $! (not read)");
    my @st = stat($fh) or cause("cannot be looked at: $! (not read)");
    -f _ or cause("$gone: a " . (-p _ ? "fifo" : -S _ ? "socket" : -d _ ? "folder" : "special file") . " now (not read)");
    "$st[0]:$st[1]" eq $walked or cause("$gone: another file now (not read)");
    $st[7] <= $max or cause("holds $st[7] bytes, more than the $max it may (not read)");
    my $text = "";
    while (length($text) <= $max) {
      my $got = sysread($fh, $text, $max + 1 - length($text), length($text));
      defined $got or cause("cannot be read: $!");
      last if $got == 0;
    }
    length($text) <= $max or cause("grew past the $max bytes it may while read (not read)");
    $text =~ tr/\0//d;
    print $text;' "$root/$1" "${inode[$1]-}" "$2"
}

# Findings: what cannot be made safe (the installation refuses) and what it sets.
unsafe=()
todo=()
refuse() { unsafe+=("$1: $2"); }
differs() { todo+=("$1: $2"); }

# Perl that the looks below begin with: mounts() gives the type, the mount point (its octal
# escapes undone) and the super block's options of each mount the kernel's mount table lists;
# fuse_mounts() the type and the mount point of each FUSE mount among them.
mounts_pl='
    use strict; use warnings;
    sub mounts {
      my @mounts;
      open(my $fh, "<", "/proc/self/mountinfo") or return @mounts;
      while (my $line = <$fh>) {
        chomp $line;
        my ($head, $tail) = split / - /, $line, 2;
        next unless defined $tail;
        my @h = split / /, $head;
        my ($type, undef, $options) = split / /, $tail;
        (my $at = $h[4]) =~ s/\\([0-7]{3})/chr(oct($1))/ge;
        push @mounts, [$type, $at, $options // ""];
      }
      return @mounts;
    }
    sub fuse_mounts { return grep { $_->[0] =~ /^fuse(blk)?(\.|$)/ } mounts(); }'

# The FUSE mounts at the root or below it, from the kernel's mount table alone: "TYPE PATH" a
# line (the path as the table gives it, its octal escapes undone). Nothing in the root is looked
# at to find them: a FUSE server (any user may run one, and with allow_other root meets it)
# holds every look at its mount point, a stat of it included, for as long as it likes. Other
# file systems (a disk of its own for the root or a folder of it, which only root mounts) the
# walk passes over as before (find -xdev).
mounts_in_root() {
  perl -e "$mounts_pl"'
    my $root = shift;
    for my $m (fuse_mounts()) {
      my ($type, $at) = @$m;
      print "$type $at\n" if $at eq $root || index($at, "$root/") == 0;
    }' "$root"
}

# The first symbolic link on --root's path, from "/" down to the root itself (none: nothing
# printed), looked at one name at a time without following any, and never a FUSE mount point
# (its server could hold the look): the look ends at one. The mount table names the root's real
# path, so a root given through a link is refused before anything is walked.
link_on_root_path() {
  perl -e "$mounts_pl"'
    my $root = shift;
    my %fuse = map { ($_->[1] => 1) } fuse_mounts();
    my $at = "";
    for my $name (grep { length } split m{/}, $root) {
      $at .= "/$name";
      last if $fuse{$at};
      if (-l $at) { print "$at\n"; last; }
    }' "$root"
}

# A FUSE file system mounted at the root or in it: the walk never looks into or at it, and the
# installation refuses (its server, another account's, answers for what lies there and would
# hold the walk; nothing below it can be owned or set as the layout says), changing nothing; the
# check names it. Only the kernel's mount table is read. mounted holds "PATH (TYPE)" of each.
mounted=()
look_mounts() {
  mounted=()
  local type at rel
  while read -r type at; do
    [ -n "$at" ] || continue
    rel="${at#"$root"}"; rel="${rel#/}"
    mounted+=("${rel:-.} ($type)")
  done < <(mounts_in_root)
  return 0
}

# The whole root in one walk, not followed: entry[relative path]="type|uid|gid|mode|links"
# (type: d folder, f file, l link, p fifo, s socket, ...); "." is the root.
declare -A entry inode
walk() {
  entry=() inode=()
  local t u g m n d i p
  while IFS='|' read -r -d '' t u g m n d i p; do
    entry["${p:-.}"]="$t|$u|$g|$m|$n"
    inode["${p:-.}"]="$d:$i"
  done < <(find "$root" -xdev -printf '%y|%U|%G|%m|%n|%D|%i|%P\0' 2>/dev/null)
}
# get NAME: sets t u g m n from the walk; false when it is missing. (Taken apart in the shell:
# the looks call it for every entry, thousands of times.)
get() {
  local e="${entry[$1]-}"
  [ -n "$e" ] || return 1
  t="${e%%|*}"; e="${e#*|}"
  u="${e%%|*}"; e="${e#*|}"
  g="${e%%|*}"; e="${e#*|}"
  m="${e%%|*}"; n="${e#*|}"
}
# below TOP: the names the walk saw below the folder TOP, into below_names.
below() {
  below_names=()
  local r
  for r in "${!entry[@]}"; do [[ "$r" != "$1"/* ]] || below_names+=("$r"); done
}
# kind_is TYPE, who_is UID, modetext_is MODE: the walk's type, an account, a mode as the lines
# name them, into REPLY, without starting a process: the looks name thousands of entries alike
# (a member's leftovers), and each account is looked up once a run. kind, who, grname and
# modetext print the same.
kind_is() {
  case "$1" in d) REPLY="folder" ;; f) REPLY="file" ;; l) REPLY="symbolic link" ;;
    p) REPLY="fifo" ;; s) REPLY="socket" ;; *) REPLY="special file" ;; esac
}
kind() { kind_is "$1"; echo "$REPLY"; }
who() { getent passwd "$1" | cut -d: -f1 | grep . || echo "uid $1"; }
declare -A who_known=()
who_is() {
  [ -n "${who_known[$1]+x}" ] || who_known[$1]="$(who "$1")"
  REPLY="${who_known[$1]}"
}
grname() { getent group "$1" | cut -d: -f1 | grep . || echo "gid $1"; }
modetext_is() { printf -v REPLY '%04o' "$((8#$1))"; }
modetext() { modetext_is "$1"; echo "$REPLY"; }

# The service's groups as its unit gives them: the root's group and the groups of its account.
svc_groups=" $grp_gid $(id -G "$svc") "

# Entries of another user in a folder the service keeps for itself (audit, and the queues'
# folder when it is the service's), made while an earlier installation let the group write
# there: each is named, and the installation removes it with all below it (remove_left). So is
# each one korvessa's start already set aside there, into a folder of the service's own closed to
# others (".recusados", or ".recusados.<random>" where a member's entry held that name), at any
# depth below it (the folder taken back goes there whole when it held a member's folder the
# service could not move): the topmost entry of another user in a folder of the service's.
# left holds their names.
left=()
look_left() {
  local r rest up
  for r in "${!entry[@]}"; do
    [[ "$r" == "$1"/* ]] || continue
    rest="${r#"$1"/}"
    up=""
    if [[ "$rest" == */* ]]; then
      [[ "$rest" == .recusados/* || "$rest" == .recusados.*/* ]] || continue
      get "${r%/*}"
      { [ "$u" = "$svc_uid" ] || [ "$u" = 0 ]; } || continue
      up=", set aside by korvessa"
    fi
    get "$r"
    { [ "$u" = "$svc_uid" ] || [ "$u" = 0 ]; } && continue
    left+=("$r")
    kind_is "$t"; local k="$REPLY"; who_is "$u"
    differs "$r" "is a $k of $REPLY, left while $1 was the group's$up (the installation removes it, with all below it)"
  done
  return 0
}
# Entries of lst/ not held by the user each is named for: relkorvo keeps a user's reports in
# lst/<login> (the uid where the account has no login), a folder of that user's own, and refuses
# one another account made first under the name (a member of the group can make any name there),
# which would keep that user's reports from being written for good. Each is named with who holds
# it; the installation removes it with all below it (remove_left).
look_lst() {
  local r name holder
  for r in "${!entry[@]}"; do
    [[ "$r" == lst/* && "${r#lst/}" != */* ]] || continue
    get "$r"
    name="${r#lst/}"
    who_is "$u"; holder="$REPLY"
    { [ "$holder" = "$name" ] || [ "$u" = "$name" ]; } && continue
    left+=("$r")
    kind_is "$t"
    differs "$r" "is a $REPLY of $holder, not of the user it is named for (relkorvo refuses it; the installation removes it, with all below it)"
  done
  return 0
}
# remove_left: each entry of left removed by root with all below it, from descriptors: the folder
# is opened as "DIR/." and must be the folder the walk saw, the entry too (device and inode); every
# name is opened beneath the folder above it with openat2(2) refusing links and mount crossings
# (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV), so a link is
# removed as itself, never followed, and a mount point (whose server may never answer) is never
# looked at or into: the installation stops there naming it. What is removed lies in folders of
# that user, who could remove it too. perl makes the calls bash cannot, as in read_walked: one
# perl for every entry (thousands of a member's leftovers take seconds), which reads them from
# its input and tells each removal as it is done ("removed NAME") or the cause that stops it.
# KORVO_INSTALL_SEAM (tests only) is run with "left" and the entry's name before each removal.
remove_left() {
  [ ${#left[@]} -ne 0 ] || return 0
  local r word said
  while IFS= read -r -d '' word && IFS= read -r -d '' said; do
    case "$word" in
      removed) did "removed $said, which another user left there" ;;
      *) die "$said; nothing more changed" ;;
    esac
  done < <(
    for r in "${left[@]}"; do
      printf '%s\0' "$root/${r%/*}" "${r##*/}" "${inode[$r]-}" "$r" "${inode[${r%/*}]-}"
    done | perl -e '
      use strict; use warnings; use Fcntl;
      $| = 1;
      my $seam = shift // "";
      my @items = do { local $/ = "\0"; map { chomp; $_ } <STDIN> };
      # The seam gets no part of the list.
      open(STDIN, "<", "/dev/null") or die "/dev/null: $!";
      my $O_PATH = 010000000;
      my $resolve = 0x01 | 0x02 | 0x04 | 0x08;
      sub cause { print "cause\0", @_, "\0"; exit 3; }
      sub beneath {
        my ($at, $n) = @_;
        my $how = pack("QQQ", $O_PATH | O_NOFOLLOW | 02000000, 0, $resolve);
        my $path = "$n";
        return syscall(437, $at + 0, $path, $how, length($how));
      }
      my $depth = 0;
      sub remove {
        my ($at, $n, $where, $check) = @_;
        my $fd = beneath($at, $n);
        if ($fd < 0) {
          return if $!{ENOENT};
          cause("$where is a mount point now: never looked at (umount -l it as root and run this again)") if $!{EXDEV};
          cause("$where cannot be looked at beneath its folder (openat2 refused here)") if $!{ENOSYS} || $!{EPERM};
          cause("$where cannot be looked at: $!");
        }
        open(my $fh, "<&=", $fd) or cause("$where: $!");
        my @st = stat($fh) or cause("$where cannot be looked at: $!");
        cause("$where is no longer the entry the walk saw") if defined $check && "$st[0]:$st[1]" ne $check;
        if (-d _) {
          ++$depth < 512 or cause("$where lies more than 512 folders deep");
          opendir(my $d, "/proc/self/fd/$fd") or cause("$where cannot be listed: $!");
          my @names = grep { $_ ne "." && $_ ne ".." } readdir($d);
          closedir($d);
          remove($fd, $_, "$where/$_", undef) for @names;
          --$depth;
          rmdir("/proc/self/fd/$at/$n") or $!{ENOENT} or cause("$where cannot be removed: $!");
        } else {
          unlink("/proc/self/fd/$at/$n") or $!{ENOENT} or cause("$where cannot be removed: $!");
        }
        close($fh);
      }
      while (my ($folder, $name, $walked, $shown, $dir_walked) = splice(@items, 0, 5)) {
        # The seam writes nowhere near the list of what was done.
        system("sh", "-c", "\"\$0\" \"\$@\" >&2", $seam, "left", $shown) if $seam ne "";
        sysopen(my $dh, "$folder/.", O_RDONLY | O_DIRECTORY) or cause("$folder cannot be opened: $!");
        my @top = stat($dh);
        "$top[0]:$top[1]" eq $dir_walked or cause("$folder is no longer the folder the walk saw");
        remove(fileno($dh), $name, $shown, $walked);
        close($dh);
        print "removed\0$shown\0";
      }' "${KORVO_INSTALL_SEAM:-}"
  )
  wait "$!" || die "the removal of what other users left ended early; nothing more changed"
}

# The folders above the root: of root or the service, writable by nobody else unless sticky,
# and passable by the service.
look_above() {
  local d="$root" s t u g m
  while [ "$d" != "/" ]; do
    d="${d%/*}"; [ -n "$d" ] || d=/
    s="$(stat -c '%F|%u|%g|%a' -- "$d" 2>/dev/null)" || { refuse "$d" "cannot be read"; continue; }
    IFS='|' read -r t u g m <<<"$s"
    if [ "$t" = "symbolic link" ]; then refuse "$d" "is a symbolic link (give the real path)"; continue; fi
    if [ "$u" != 0 ] && [ "$u" != "$svc_uid" ]; then
      refuse "$d" "above the root, is $(who "$u")'s (of root or $svc only)"
    fi
    if (( (8#$m & 8#022) != 0 && (8#$m & 8#1000) == 0 )); then
      refuse "$d" "above the root, can be written by others without the sticky bit (mode $(modetext "$m"))"
    fi
    local pass=0
    if [ "$u" = "$svc_uid" ]; then (( (8#$m & 8#100) == 0 )) || pass=1
    elif [[ "$svc_groups" == *" $g "* ]]; then (( (8#$m & 8#010) == 0 )) || pass=1
    else (( (8#$m & 8#001) == 0 )) || pass=1; fi
    [ $pass = 1 ] || refuse "$d" "above the root, cannot be passed by $svc (mode $(modetext "$m"))"
  done
  return 0
}

# Everything below the folder TOP of the service's part. only_svc: the service's alone (a
# root-owned entry is given to the service); else (config) root's entries are as good.
look_private_tree() {
  local only_svc="$2" r t u g m n
  below "$1"
  for r in "${below_names[@]}"; do
    get "$r"
    case "$t" in
      d|f) ;;
      l) refuse "$r" "is a symbolic link (the service's part holds none)"; continue ;;
      *) kind_is "$t"; refuse "$r" "is a $REPLY (the service's part holds folders and files only)"; continue ;;
    esac
    if [ "$u" != 0 ] && [ "$u" != "$svc_uid" ]; then
      who_is "$u"; refuse "$r" "is $REPLY's (only $svc or root writes the service's part)"; continue
    fi
    if (( (8#$m & 8#022) != 0 )); then
      local by="its group"
      (( (8#$m & 8#020) != 0 )) || by="others"
      (( (8#$m & 8#022) != 8#022 )) || by="its group and others"
      modetext_is "$m"
      refuse "$r" "can be written by $by (mode $REPLY): what it holds may be theirs"
      continue
    fi
    if [ "$u" = 0 ]; then
      if [ "$t" != d ] && [ "$n" != 1 ]; then
        refuse "$r" "is root's with $n links (a link to a file elsewhere?)"
      elif [ "$only_svc" = 1 ]; then
        differs "$r" "is root's, not $svc's (the service's guarded opens refuse it)"
      fi
    fi
  done
  return 0
}

# Root's entries in the rest of the root (a folder or file a program of root's made there as
# itself, such as a PDV folder an earlier Linkset2 made by path): the service can neither change
# nor remove them. Each is named; the installation gives it to the service (its contents too).
# The trees looked at elsewhere keep their own rules: config (root's settings are as good),
# the service's part, the shared tmp and mailslot, the spool and lst (each entry its maker's),
# audit. root_left holds their names.
root_left=()
look_root_entries() {
  local r
  [ "$svc_uid" != 0 ] || return 0
  for r in "${!entry[@]}"; do
    case "$r" in
      .|config|config/*|etc|etc/*|log|log/*|espelho.log|espelho.log/*|erro|erro/*|tmp|tmp/*) continue ;;
      mailslot|mailslot/*|spool.*|audit|audit/*|lst|lst/*) continue ;;
    esac
    get "$r"
    [ "$u" = 0 ] || continue
    case "$t" in d|f) ;; *) continue ;; esac
    if [ "$t" = f ] && [ "$n" != 1 ]; then
      refuse "$r" "is root's with $n links (a link to a file elsewhere?)"; continue
    fi
    root_left+=("$r")
    differs "$r" "is root's, made by a program of root's as itself ($svc can neither change nor remove it; the installation gives it to $svc)"
  done
  return 0
}

# A folder the installation makes: its type, owner, group and mode.
#   look_folder NAME OWNER_UID GROUP_GID MODE [ALLOWED_MODE...]
look_folder() {
  local name="$1" want_u="$2" want_g="$3" want_m="$4" t u g m n; shift 4
  get "$name" || { differs "$name" "is missing"; return 1; }
  if [ "$t" != d ]; then refuse "$name" "is a $(kind "$t"), not a folder"; return 1; fi
  if [ "$u" != "$want_u" ]; then
    if [ "$u" = 0 ] || [ "$u" = "$svc_uid" ]; then differs "$name" "is $(who "$u")'s, not $(who "$want_u")'s"
    else refuse "$name" "is $(who "$u")'s, not $(who "$want_u")'s"; return 1; fi
  fi
  local ok=0 a
  for a in "$want_m" "$@"; do [ "$((8#$m))" = "$((8#$a))" ] && ok=1; done
  if [ "$ok" = 0 ]; then
    if (( (8#$m & 8#002) != 0 )); then
      refuse "$name" "can be written by others (mode $(modetext "$m"))"
    elif (( (8#$want_m & 8#1000) != 0 && (8#$m & 8#020) != 0 && (8#$m & 8#1000) == 0 )); then
      refuse "$name" "can be written by its group without the sticky bit (mode $(modetext "$m"))"
    elif (( (8#$want_m & 8#1000) == 0 && (8#$m & 8#022) != 0 )); then
      refuse "$name" "can be written by its group (mode $(modetext "$m"))"
    else
      differs "$name" "has mode $(modetext "$m"), not $(modetext "$want_m")"
    fi
  fi
  [ -z "$want_g" ] || [ "$g" = "$want_g" ] ||
    differs "$name" "has group $(grname "$g"), not $(grname "$want_g")"
  return 0
}

# The PDV key file: the service's, of the key group, 0640, not the shipped block.
look_key_file() {
  local name=config/pdvmask.ini t u g m n
  get "$name" || {
    differs "$name" "is missing (korvessa makes it at its first start; then run the installation again)"
    return 0; }
  [ "$t" = f ] || return 0                                # refused by the walk
  local text block
  text="$(read_walked "$name" 65536)" || { refuse "$name" "$text"; return 0; }
  block="$(key_block_of <<<"$text")"
  if [ -z "$block" ] || [ "$block" = "$shipped_block" ]; then
    refuse "$name" "holds the shipped PDV key block, which every copy of the programs carries (remove it, let korvessa make a new one, restart the PDV side)"
  fi
  [ "$u" = "$svc_uid" ] || [ "$u" = 0 ] || return 0     # refused by the walk
  [ "$u" = "$svc_uid" ] || differs "$name" "is root's, not $svc's"
  [ "$g" = "$key_gid" ] || differs "$name" "has group $(grname "$g"), not the PDV key's group $keygrp"
  if [ "$((8#$m))" != "$((8#640))" ]; then
    if (( (8#$m & 8#007) != 0 )); then differs "$name" "can be read by others (mode $(modetext "$m")), not 0640"
    else differs "$name" "has mode $(modetext "$m"), not 0640"; fi
  fi
  return 0
}

# Files below TOP only their owner may read (key material, crash reports, audit files).
look_closed_files() {
  local what="$2" r t u g m n
  below "$1"
  for r in "${below_names[@]}"; do
    # What korvessa set aside (look_left) is nobody's file of the service's.
    [[ "$r" != "$1"/.recusados/* && "$r" != "$1"/.recusados.*/* ]] || continue
    get "$r"
    [ "$t" = f ] && (( (8#$m & 8#077) != 0 )) || continue
    modetext_is "$m"
    differs "$r" "$what, can be read by others than its owner (mode $REPLY)"
  done
  return 0
}

# The lock files of the journal's and the mirror's folders: 0600.
look_lock_files() {
  local r t u g m n
  for r in "${!entry[@]}"; do
    [[ "$r" == log/* || "$r" == espelho.log/* ]] && [[ "$r" == */.trava ]] || continue
    get "$r"
    [ "$t" != f ] || [ "$((8#$m))" = "$((8#600))" ] ||
      { modetext_is "$m"; differs "$r" "has mode $REPLY, not 0600 (a lock file)"; }
  done
  return 0
}

# The users who can reach a socket of mailslot/Korvo/queues beyond root, the service and the
# front-end's user: those of its group, when its mode lets the group pass it. Only they may send
# to a socket korvessa or the front-end reads (a member reached a socket that cannot refuse
# passed descriptors on Debian 12's and 13's kernels): such a folder is refused.
look_queue_group() {
  local t u g m n
  local refuse=refuse
  # The service's folder, which this run gives 0700: its group's users are named, not refused.
  [ "${1:-}" != service ] || refuse=differs
  get mailslot/Korvo/queues && [ "$t" = d ] || return 0
  (( (8#$m & 8#010) != 0 )) || return 0
  local allowed extra
  allowed="$(printf '%s\n%s\n' "$svc" "${fe:-$svc}" | sort -u)"
  extra="$(comm -23 <(members_of "$g") <(echo "$allowed") | paste -sd' ')"
  if [ -n "$extra" ]; then
    "$refuse" "mailslot/Korvo/queues" "its group $(grname "$g") holds users beyond $svc${fe:+ and $fe}: $extra"
  fi
  if [ -n "$fe" ] && [ "$g" != "$fe_gid" ]; then
    extra="$(comm -23 <(members_of "$fe_gid") <(echo "$allowed") | paste -sd' ')"
    [ -z "$extra" ] || refuse "$fegrp" "holds users beyond $svc and $fe: $extra"
  fi
  return 0
}

# The queues' folder. Without --front-end, the service's (or root's) folder that others cannot
# write, whatever its mode, is set to 0700: an earlier installation gave it 01770 with the PDV
# key's group, whose users then reached every socket the service reads, and korvessa's start
# does the same; only sockets lie there, which every reader binds anew and whose foreign entries
# it sets aside, so nothing a member left in it is trusted. Otherwise as any shared folder.
look_queues() {
  local t u g m n
  if [ -z "$fe" ] && get mailslot/Korvo/queues && [ "$t" = d ] &&
     { [ "$u" = "$svc_uid" ] || [ "$u" = 0 ]; } && (( (8#$m & 8#002) == 0 )); then
    [ "$u" = "$svc_uid" ] || differs mailslot/Korvo/queues "is root's, not $svc's"
    if [ "$((8#$m))" != "$((8#700))" ]; then
      differs mailslot/Korvo/queues "has mode $(modetext "$m"), not 0700 (the service's alone; an earlier installation's mode let its group reach the service's sockets)"
      look_queue_group service
    fi
    return 0
  fi
  look_folder mailslot/Korvo/queues "$share_u" "$queue_g" "$queue_m" || true
  look_queue_group
}

# The message slots tmp/arq_0000.msg .. arq_0099.msg held by what korvessa cannot set aside: an
# entry of an account other than root, the service and the front-end's user (in a tmp of the
# front-end's, or where the system refuses openat2, korvessa may not move it), and a mount point
# at a slot name, named with the account that mounted it (its user_id in the kernel's mount
# table: nothing mounted is looked at). While every slot is held korvessa keeps its messages in
# memory and says so in the system log and the audit. Named by the check (the installation
# leaves what lies in tmp as it is). mounts: 1 to name the mounts only (the walk did not run).
look_message_slots() {
  [ "$check" = 1 ] || return 0
  local mounts="$1" at uid r t u g m n
  while read -r uid at; do
    [ -n "$at" ] || continue
    refuse "tmp/$at" "holds a message slot, mounted by $(who "$uid") (korvessa cannot set it aside: its messages wait in memory while every slot is held; umount -l it as root and remove it)"
  done < <(perl -e "$mounts_pl"'
    my $tmp = shift;
    for my $m (mounts()) {
      my (undef, $at, $options) = @$m;
      my ($uid) = ",$options" =~ /,user_id=(\d+)/;
      print((defined $uid ? $uid : "?"), " $1\n") if $at =~ m{^\Q$tmp\E/(arq_\d{4}\.msg)$};
    }' "$root/tmp")
  [ "$mounts" = 0 ] || return 0
  for r in "${!entry[@]}"; do
    [[ "$r" =~ ^tmp/arq_[0-9]{4}\.msg$ ]] || continue
    get "$r"
    [ "$u" != 0 ] && [ "$u" != "$svc_uid" ] && [ "$u" != "${fe_uid:-$svc_uid}" ] || continue
    refuse "$r" "holds a message slot, a $(kind "$t") of $(who "$u") (korvessa may not set it aside where tmp is not its own or the system refuses openat2: its messages wait in memory while every slot is held; remove it)"
  done
  return 0
}

look() {
  unsafe=() todo=() left=() root_left=()
  local hl='?'
  read -r hl < "${KORVO_PROC_SYS:-/proc/sys}/fs/protected_hardlinks" 2>/dev/null || hl='?'
  [ "$hl" = 1 ] || refuse "fs.protected_hardlinks" "is $hl, not 1 (sysctl -w fs.protected_hardlinks=1, and keep it in /etc/sysctl.d)"
  # Before anything in the root is looked at: a link on the root's path (the mount table names
  # the real one) or a mount there stops the look (nothing is walked).
  local link
  link="$(link_on_root_path)"
  if [ -n "$link" ]; then refuse "$link" "is a symbolic link (give the real path)"; return 0; fi
  look_mounts
  if [ ${#mounted[@]} -ne 0 ]; then
    local f
    for f in "${mounted[@]}"; do
      refuse "${f% (*}" "is a mount point (${f##* (}: the installation never looks into or at a file system mounted in the root; unmount it (umount -l PATH as root) and run this again"
    done
    look_message_slots 1
    return 0
  fi
  look_above
  walk
  look_folder . "$svc_uid" "$grp_gid" 750 || return 0
  local share_u="$svc_uid" share_g="$grp_gid" queue_g="" queue_m=700
  [ -z "$fe" ] || { share_u="$fe_uid"; share_g="$fe_gid"; queue_g="$fe_gid"; queue_m=1770; }
  look_folder config "$svc_uid" "$grp_gid" 2750 2755 && look_private_tree config 0
  look_folder etc "$svc_uid" "" 700 && look_private_tree etc 1
  look_closed_files etc "key material"
  look_folder log "$svc_uid" "$grp_gid" 750 && look_private_tree log 1
  look_folder espelho.log "$svc_uid" "$grp_gid" 750 && look_private_tree espelho.log 1
  look_lock_files
  look_closed_files log/basico/reimpr_c "a file of the reprint store"
  look_folder erro "$svc_uid" "$grp_gid" 750 && look_private_tree erro 1
  look_closed_files erro "a crash report"
  look_folder tmp "$share_u" "$share_g" 1770 || true
  # The report folder: each member's relkorvo makes its own folder there (lst/<user>).
  if look_folder lst "$svc_uid" "$grp_gid" 1770; then look_lst; fi
  look_message_slots 0
  look_folder "tmp/$mod" "$svc_uid" "$grp_gid" 750 && look_private_tree "tmp/$mod" 1
  look_closed_files "tmp/$mod/retry" "a retry file"
  # audit is the service's alone (korvessa alone writes there); an earlier installation's 01770
  # is repaired, by the installation and by the start.
  if look_folder audit "$svc_uid" "$grp_gid" 750 1770 && get audit &&
     [ "$((8#$m))" = "$((8#1770))" ]; then
    differs audit "has mode $(modetext "$m"), not $(modetext 750)"
  fi
  look_closed_files audit "an audit file"
  look_left audit
  look_folder mailslot "$svc_uid" "$grp_gid" 750 || true
  look_folder mailslot/Korvo "$svc_uid" "$grp_gid" 750 || true
  look_queues
  [ -n "$fe" ] || look_left mailslot/Korvo/queues
  # The back office's decisions spool: the key's group adds names, never lists (korvessa takes).
  look_folder "spool.$mod" "$svc_uid" "$key_gid" 1730 || true
  look_key_file
  look_root_entries
  return 0
}

say_findings() {
  local f
  for f in "${unsafe[@]}"; do echo "$me: $f"; done
  for f in "${todo[@]}"; do echo "$me: $f"; done
}

look
if [ "$check" = 1 ]; then
  if [ ${#unsafe[@]} -eq 0 ] && [ ${#todo[@]} -eq 0 ]; then
    echo "check: $root is as the layout says (service $svc, group $grp, PDV key group $keygrp)"
    exit 0
  fi
  say_findings
  echo "check: $(( ${#unsafe[@]} + ${#todo[@]} )) entr(ies) of $root not as the layout says" >&2
  exit 1
fi

if [ ${#unsafe[@]} -ne 0 ]; then
  for f in "${unsafe[@]}"; do echo "install-root: refused: $f" >&2; done
  echo "install-root: nothing changed; $root holds what the installation cannot make safe" >&2
  exit 1
fi

# The changes, from what the walk saw. Inside the root the service acts; root's own changes
# there never follow a link (as_root).
did() { echo "install-root: $*"; }
# as_root NAME COMMAND ARG: root's chown or chgrp (COMMAND, with ARG as those take it) of the
# entry NAME of the root, and only of the entry the walk saw there. Its folder is reached through
# a descriptor that is the folder the walk saw (device and inode), opened as "DIR/.", which the
# kernel resolves only to a folder: whatever else the service's user puts at DIR (a fifo, a link
# to a device) is never opened. The entry is opened in that folder without following a link and
# without waiting (a fifo is never waited on), and changed through that descriptor (fchown)
# only when it is the walk's folder or file (device and inode) and, a file, has one link: an
# entry the service's user swaps in meanwhile, a hard link to another user's file among them,
# is never changed. The root itself is opened as "ROOT/.". perl makes the calls bash cannot, as
# in read_walked. KORVO_INSTALL_SEAM (tests only) is a command run with a step and NAME: "entry"
# once the folder is checked, "opened" once the entry is, each just before the next call.
as_root() {
  local name="$1" cmd="$2" arg="$3" dir fd got uid=-1 gid=-1 cause
  case "$cmd" in
    chown) uid="${arg%%:*}"; [ "$uid" = "$arg" ] || gid="${arg#*:}" ;;
    chgrp) gid="$arg" ;;
    *) die "as_root: no $cmd" ;;
  esac
  if [ "$name" = . ]; then dir=.; else dir="${name%/*}"; [ "$dir" != "$name" ] || dir=.; fi
  exec {fd}<"$root/$dir/." || die "$dir is no longer the folder the walk saw; nothing more changed"
  got="$(stat -L -c '%d:%i' "/dev/fd/$fd")"
  if [ "$got" != "${inode[$dir]-}" ] || [ ! -d "/dev/fd/$fd" ]; then
    exec {fd}<&-
    die "$dir changed while the installation ran; nothing more changed"
  fi
  local at="/dev/fd/$fd/${name##*/}"
  [ "$name" != . ] || at="/dev/fd/$fd/."
  [ -z "${KORVO_INSTALL_SEAM:-}" ] || "$KORVO_INSTALL_SEAM" entry "$name"
  cause="$(perl -e '
    use strict; use warnings; use Fcntl;
    my ($path, $walked, $uid, $gid, $name, $seam) = @ARGV;
    sub cause { print @_; exit 3; }
    my $gone = "is no longer the entry the walk saw";
    sysopen(my $fh, $path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
      or cause($!{ELOOP} ? "$gone: a symbolic link now" : $!{ENOENT} ? "$gone: removed"
             : "cannot be opened: $!");
    my @st = stat($fh) or cause("cannot be looked at: $!");
    -f _ || -d _ or cause("$gone: a " . (-p _ ? "fifo" : -S _ ? "socket" : "special file") . " now");
    "$st[0]:$st[1]" eq $walked or cause("$gone: another " . (-d _ ? "folder" : "file") . " now");
    -d _ || $st[3] == 1 or cause("has $st[3] links now (a link to a file elsewhere?)");
    system($seam, "opened", $name) if $seam ne "";
    chown($uid, $gid, $fh) or cause("cannot be given: $!");' \
    "$at" "${inode[$name]-}" "$uid" "$gid" "$name" "${KORVO_INSTALL_SEAM:-}")" || {
    exec {fd}<&-
    die "$name $cause; nothing more changed"
  }
  exec {fd}<&-
}
# as_svc_each COMMAND ARG PATH...: COMMAND ARG -- PATH... as the service, as many paths a process
# as the system takes (thousands of files take seconds, never a process each); 1 when any failed.
as_svc_each() {
  local c="$1" a="$2"; shift 2
  printf '%s\0' "$@" | as_svc xargs -0 -r "$c" "$a" -- || return 1
}

if ! get .; then
  mkdir -m 0750 -- "$root"; did "made $root"
  walk; get .
fi
if [ "$u" != "$svc_uid" ] || [ "$g" != "$grp_gid" ]; then
  as_root . chown "$svc_uid:$grp_gid"; did "gave $root to $svc, group $grp"
fi
[ "$((8#$m))" = "$((8#750))" ] || { as_svc chmod 0750 -- "$root"; did "set $root to 0750"; }

# Root's entries in the service's own trees (its guarded opens refuse them) go to the service;
# files only their owner reads (key material, crash reports, audit, retry and reprint files,
# lock files) lose the group's and others' bits; settings are there or not.
give=() close=() has_settings=0
for r in "${!entry[@]}"; do
  get "$r"
  case "$r" in
    etc/*|log/*|espelho.log/*|"tmp/$mod"/*|erro/*) [ "$u" != 0 ] || give+=("$r") ;;
  esac
  case "$r" in
    etc/*|erro/*|audit/*|"tmp/$mod"/retry/*|log/basico/reimpr_c/*|log/*/.trava|log/.trava|espelho.log/.trava|espelho.log/*/.trava)
      [ "$t" = f ] && (( (8#$m & 8#077) != 0 )) && [ "$u" = "$svc_uid" -o "$u" = 0 ] && close+=("$r") ;;
    config/*) has_settings=1 ;;
  esac
done
remove_left
# Root's entries in the rest of the root (look_root_entries).
give+=("${root_left[@]}")
for r in "${give[@]}"; do as_root "$r" chown "$svc_uid"; did "gave $r (root's) to $svc"; done
if [ ${#close[@]} -ne 0 ]; then
  as_svc_each chmod go-rwx "${close[@]/#/$root/}"
  for r in "${close[@]}"; do did "took the group's and others' bits from $r"; done
fi

# The folders: name, mode, group, owner (the front-end's user gets tmp and the queues' folder
# once the service has made tmp/<module>, which it could not set aside in another user's tmp).
# config keeps the root's group for what is made in it (set-group-ID): a save by the service's
# user, when that user is not in the root's group, then keeps each settings file's group.
queue_gid=- queue_mode=0700 share_uid="$svc_uid" share_gid="$grp_gid"
[ -z "$fe" ] || { queue_gid="$fe_gid"; queue_mode=01770; share_uid="$fe_uid"; share_gid="$fe_gid"; }
folders=(
  "config 02750 $grp_gid $svc_uid" "etc 0700 - $svc_uid" "log 0750 $grp_gid $svc_uid"
  "espelho.log 0750 $grp_gid $svc_uid" "erro 0750 $grp_gid $svc_uid"
  "audit 0750 $grp_gid $svc_uid" "mailslot 0750 $grp_gid $svc_uid"
  "mailslot/Korvo 0750 $grp_gid $svc_uid" "tmp 01770 $share_gid $share_uid"
  "tmp/$mod 0750 $grp_gid $svc_uid" "mailslot/Korvo/queues $queue_mode $queue_gid $share_uid"
)
# The back office's decisions spool: the service's, the key's group, sticky, not listable by it.
folders+=("spool.$mod 01730 $key_gid $svc_uid")
# The report folder: the root's group makes a folder of each user's own there, as in tmp.
folders+=("lst 01770 $grp_gid $svc_uid")
missing=()
for f in "${folders[@]}"; do
  read -r name mode gid owner <<<"$f"
  get "$name" || { missing+=("$mode" "$root/$name"); did "made $name ($mode)"; }
done
[ ${#missing[@]} -eq 0 ] ||
  as_svc sh -c 'while [ $# -gt 0 ]; do mkdir -m "$1" -- "$2" || exit 1; shift 2; done' sh "${missing[@]}"
walk
for f in "${folders[@]}"; do
  read -r name mode gid owner <<<"$f"
  get "$name"
  path="$root/$name"
  # The owner first: the mode is then set by that owner, never by root through a path.
  if [ "$u" != "$owner" ]; then
    as_root "$name" chown "$owner"; did "gave $name to $(who "$owner")"
  fi
  if [ "$((8#$m))" != "$((8#$mode))" ]; then
    if [ "$owner" = "$svc_uid" ]; then as_svc chmod "$mode" -- "$path"
    else setpriv --reuid="$owner" --regid="$gid" --clear-groups -- chmod "$mode" -- "$path"; fi
    did "set $name to $mode"
  fi
  if [ "$gid" != - ] && [ "$g" != "$gid" ]; then
    as_root "$name" chgrp "$gid"; did "gave $name the group $(grname "$gid")"
  fi
done

# The sample settings for a root that has none.
if [ -n "$prefix" ] && [ "$has_settings" = 0 ]; then
  sample="$prefix/share/korvo/korvo-root/config"
  [ -d "$sample" ] || die "no sample settings in $sample"
  as_svc sh -c 'cp -R --no-preserve=mode,ownership -- "$1/." "$2/" &&
                find "$2" -xdev -type d -exec chmod 0750 {} + &&
                find "$2" -xdev -type f -exec chmod 0640 {} + &&
                if [ -f "$2/prods/prods.sql" ] && [ ! -e "$2/prods/prods.db" ]; then
                  sqlite3 "$2/prods/prods.db" < "$2/prods/prods.sql" && chmod 0640 "$2/prods/prods.db"
                fi' sh "$sample" "$root/config"
  did "put the sample settings of $sample in config (edit them with Linkset2 before the first sale)"
fi

# The PDV key file, once korvessa has made it: the service's, the key group's, 0640.
if get config/pdvmask.ini && [ "$t" = f ]; then
  key="$root/config/pdvmask.ini"
  [ "$u" = "$svc_uid" ] || { as_root config/pdvmask.ini chown "$svc_uid"; did "gave config/pdvmask.ini to $svc"; }
  [ "$g" = "$key_gid" ] || { as_root config/pdvmask.ini chgrp "$key_gid"; did "gave config/pdvmask.ini the PDV key's group $keygrp"; }
  [ "$((8#$m))" = "$((8#640))" ] || { as_svc chmod 0640 -- "$key"; did "set config/pdvmask.ini to 0640"; }
fi

look
pending=0
for f in "${unsafe[@]}" "${todo[@]}"; do
  case "$f" in "config/pdvmask.ini: is missing"*) pending=1 ;; *) echo "install-root: still: $f" >&2 ;; esac
done
if [ $(( ${#unsafe[@]} + ${#todo[@]} )) -gt "$pending" ]; then exit 1; fi
if [ "$pending" = 1 ]; then
  echo "install-root: $root is as the layout says; config/pdvmask.ini is not there yet: start korvessa, then run this again"
else
  echo "install-root: $root is as the layout says (service $svc, group $grp, PDV key group $keygrp)"
fi

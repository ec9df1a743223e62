#!/bin/sh
# The shipped scripts against the two kinds of failed run. A run that fails
# before its commit took itself back, so the script keeps the packets for a
# rerun; a run that fails after it has its entries in the setup files, so
# the script treats the packets as handled (moved to the done directory, no
# copy kept) and reports the failure. Both faults end with exit status 144
# (a full disk, injected with strace), so only the program's note line
# ("... do not run these packets again") tells them apart:
#   before  the rename of START.NUMBER.NEW over START.NUMBER fails;
#   after   the removal of QUORVIEL.TMP fails, which comes right after that
#           rename.
# The node's control file has no KNOWNAREAS SKIP, so a committed packet run
# again would give its areas a second entry. After each failure the script
# goes on as the sysop would after mending the cause (the next start of the
# cron script; a run on what a hook kept), and every area must have exactly
# one entry, numbered without a gap.
#
# Usage: committed-failure-test.sh QUORVIEL-BINARY
# Without strace, or where it may not trace, it exits with 77, which the
# test suite counts as skipped. The bundle rows need unzip or bsdtar.
set -eu

binary=$(realpath "${1:?usage: committed-failure-test.sh QUORVIEL-BINARY}")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
command -v strace >/dev/null || { echo "committed-failure-test: strace is not installed" >&2; exit 77; }
strace -qq -o /dev/null true 2>/dev/null ||
  { echo "committed-failure-test: strace may not trace here" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quorviel-committed.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "committed-failure-test: $case_name: $*" >&2
  for f in out node/QUORVIEL.LOG node/quorviel-hook.log node/quorviel-binkd.log; do
    [ -f "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

node=$work/node
inbound=$work/inbound
mkdir -p "$work/bin"
# The program under strace, failing the one call that FAULT names.
cat >"$work/bin/quorviel-faulty" <<EOF
#!/bin/sh
case \$FAULT in
  before) exec strace -f -qq -o /dev/null -e inject=renameat:error=ENOSPC -P START.NUMBER.NEW "$binary" "\$@" ;;
  after) exec strace -f -qq -o /dev/null -e inject=unlinkat:error=ENOSPC:when=1 -P QUORVIEL.TMP "$binary" "\$@" ;;
esac
exit 99
EOF
chmod 755 "$work/bin/quorviel-faulty"

# An archive of packets, as an uplink's ARCmail bundle is.
zip_of() { # ZIP PACKET...
  python3 - "$@" <<'EOF'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for p in sys.argv[2:]:
        z.write(p, os.path.basename(p))
EOF
}
can_unpack=yes
command -v unzip >/dev/null || command -v bsdtar >/dev/null || can_unpack=no

# A fresh node: the example control file without KNOWNAREAS SKIP, and the
# packets of the row waiting in the inbound.
fresh_node() { # PACKETS
  rm -rf "$node" "$inbound" "$work/done"
  mkdir -p "$node" "$inbound"
  grep -v '^KNOWNAREAS' "$examples/node/QUORVIEL.CTL" >"$node/QUORVIEL.CTL"
  case $1 in
    all) cp "$examples"/packets/*.PKT "$inbound/" ;;
    one) cp "$examples/packets/0000ABCD.PKT" "$inbound/" ;;
    bundle) zip_of "$inbound/0000abce.su0" "$examples/packets/0000ABCE.PKT" "$examples/packets/0000ABCF.PKT" ;;
  esac
  chmod u+w "$inbound"/*
}

# Every area of the row once in each setup file, numbered from 1 on, and
# START.NUMBER the next number.
check_entries_once() { # TAG...
  tags=$(printf '%s\n' "$@")
  got=$(tr -d '\r' <"$node/AREAS.CTL" | awk '$1 == "ECHO" { print $2 }')
  [ "$got" = "$tags" ] || fail "AREAS.CTL has the areas $(echo $got), not $(echo $tags)"
  got=$(tr -d '\r' <"$node/MSGAREAS.CFG" | awk '$1 == "NAME" { print $2 }')
  [ "$got" = "$tags" ] || fail "MSGAREAS.CFG has the areas $(echo $got), not $(echo $tags)"
  numbers=$(tr -d '\r' <"$node/AREAS.CTL" | awk '$1 == "ECHO" { print $4 }')
  [ "$numbers" = "$(seq 1 $#)" ] || fail "the areas are numbered $(echo $numbers)"
  [ "$(cat "$node/START.NUMBER")" = "$(printf '%s\r' $(($# + 1)))" ] ||
    fail "START.NUMBER holds $(cat "$node/START.NUMBER"), not $(($# + 1))"
}

# What the row's script does with the waiting packets, run as its caller
# runs it (cron; crashmail's BEFORETOSS; binkd's exec), with QUORVIEL set.
run_script() { # SCRIPT PROGRAM
  status=0
  case $1 in
    cron) (cd "$work" && QUORVIEL=$2 QUORVIEL_DIR=$node setsid -w sh "$examples/cron/quorviel-inbound" \
            "$inbound" "$work/done" </dev/null >"$work/out" 2>&1) || status=$? ;;
    crashmail) (cd "$work" && QUORVIEL=$2 QUORVIEL_DIR=$node QUORVIEL_MSGBASE=$work/msg \
            QUORVIEL_CRASHMAIL_PREFS=$work/none setsid -w sh "$examples/crashmail/quorviel-hook" \
            "$inbound"/* </dev/null >"$work/out" 2>&1) || status=$? ;;
    binkd) (cd "$work" && QUORVIEL=$2 QUORVIEL_DIR=$node setsid -w sh "$examples/binkd/quorviel-binkd" \
            "$inbound"/* </dev/null >"$work/out" 2>&1) || status=$? ;;
  esac
}

# The sysop's next step once the cause is mended, as each script's
# documents tell it: the cron script's next start, or a run on the packets
# a hook kept in failed/.
next_step() { # SCRIPT
  case $1 in
    cron) run_script cron "$binary"
          [ "$status" -eq 0 ] || fail "the next start failed with status $status: $(cat "$work/out")" ;;
    *) set -- "$node"/failed/*.[pP][kK][tT] "$node"/failed/*/*.[pP][kK][tT]
       kept=
       for p in "$@"; do [ -f "$p" ] && kept="$kept $p"; done
       if [ -n "$kept" ]; then
         # shellcheck disable=SC2086
         (cd "$node" && QUORVIEL_DIR=$node setsid -w "$binary" $kept </dev/null >/dev/null) ||
           fail "the rerun on the kept packets failed"
       fi ;;
  esac
}

# The report of a failed run: the script's own line and the program's text.
check_report() { # WHERE KIND
  grep -q "exit status 144: the run failed $2 its commit" "$1" || fail "no report of a failure $2 the commit"
  grep -q '^Runtime error 144 at ' "$1" || fail "the program's report was dropped"
  if [ "$2" = after ]; then
    grep -q '^quorviel: .*do not run these packets again$' "$1" || fail "the program's note was dropped"
  fi
}

export FAULT
# script   packets  fault   the areas of the packets, in the order they get entries
while read -r script packets fault areas; do
  [ -n "$script" ] || continue
  case_name="$script, $packets, failing $fault the commit"
  if [ "$packets" = bundle ] && [ "$can_unpack" = no ]; then
    echo "committed-failure-test: $case_name: skipped, neither unzip nor bsdtar is installed"
    continue
  fi
  fresh_node "$packets"
  rm -rf "$work/received" && cp -Rp "$inbound" "$work/received"
  case $script in crashmail) hook_log=$node/quorviel-hook.log ;; *) hook_log=$node/quorviel-binkd.log ;; esac
  FAULT=$fault
  run_script "$script" "$work/bin/quorviel-faulty"
  case $script in
    crashmail) [ "$status" -eq 0 ] || fail "the hook stopped the toss: status $status" ;;
    *) [ "$status" -eq 144 ] || fail "exit status $status, not the program's 144" ;;
  esac
  # A hook never touches the received file.
  if [ "$script" != cron ]; then
    diff -r "$work/received" "$inbound" >/dev/null || fail "the received file was changed"
    [ ! -d "$node/unpacked" ] || [ -z "$(ls -A "$node/unpacked")" ] || fail "unpacked packets were left behind"
  fi
  case $script,$fault in
    cron,before)
      check_report "$work/out" before
      diff -r "$work/received" "$inbound" >/dev/null || fail "the packets did not stay waiting"
      [ -z "$(ls -A "$work/done")" ] || fail "packets of a run that took itself back were moved" ;;
    cron,after)
      check_report "$work/out" after
      [ -z "$(ls -A "$inbound")" ] || fail "committed packets were left waiting"
      diff -r "$work/received" "$work/done" >/dev/null ||
        fail "the committed packets are not all in the done directory" ;;
    *,before)
      check_report "$hook_log" before
      [ ! -e "$node/AREAS.CTL" ] && [ ! -e "$node/START.NUMBER" ] || fail "the run did not take itself back"
      case $packets in
        one)
          cmp -s "$inbound/0000ABCD.PKT" "$node/failed/0000ABCD.PKT" || fail "no copy of the packet was kept" ;;
        bundle)
          set -- "$node"/failed/0000abce.su0.*
          [ "$#" -eq 1 ] && [ "$(ls "$1")" = "$(printf '0000ABCE.PKT\n0000ABCF.PKT')" ] ||
            fail "the bundle's packets were not kept"
          grep -q "packets are kept in $1/ for a rerun" "$node/quorviel-binkd.log" ||
            fail "the log does not say where the packets are kept" ;;
      esac ;;
    *,after)
      check_report "$hook_log" after
      grep -q 'nothing kept\|no copy kept' "$hook_log" || fail "the log does not say nothing was kept"
      [ ! -d "$node/failed" ] || [ -z "$(ls -A "$node/failed")" ] || fail "a committed packet was kept for a rerun" ;;
  esac
  FAULT=none
  next_step "$script"
  # shellcheck disable=SC2086
  check_entries_once $areas
  echo "committed-failure-test: $case_name: passed"
done <<ROWS
cron       all     before  LOCAL.CHAT FIDO.TEST LINUX.GER SYSOPS LINUX.NOVICE BBS.ADS
cron       all     after   LOCAL.CHAT FIDO.TEST LINUX.GER SYSOPS LINUX.NOVICE BBS.ADS
crashmail  one     before  LOCAL.CHAT FIDO.TEST LINUX.GER SYSOPS
crashmail  one     after   LOCAL.CHAT FIDO.TEST LINUX.GER SYSOPS
binkd      one     before  LOCAL.CHAT FIDO.TEST LINUX.GER SYSOPS
binkd      one     after   LOCAL.CHAT FIDO.TEST LINUX.GER SYSOPS
binkd      bundle  before  LINUX.NOVICE BBS.ADS
binkd      bundle  after   LINUX.NOVICE BBS.ADS
ROWS
echo "committed-failure-test: passed"

#!/bin/sh
# The crashmail example with the real tosser: packets written by crashwrite
# for new and known areas are tossed by crashmail through the example hook.
# Every new area must get exactly one entry across all packets, the known
# area none, the numbers must run on without a gap, and crashmail's toss
# must complete with every packet tossed.
#
# Usage: crashmail-test.sh QUORVIEL-BINARY
set -eu

binary=$(realpath "${1:?usage: crashmail-test.sh QUORVIEL-BINARY}")
examples=$(cd "$(dirname "$0")/../../examples/crashmail" && pwd)
work=$(mktemp -d /tmp/quorviel-crashmail.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "crashmail-test: $*" >&2
  for f in crashmail.log node/QUORVIEL.LOG node/quorviel-hook.log; do
    [ -f "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

# The example's paths moved into the work directory.
spool=$work/spool
node=$work/node
mkdir -p "$spool/in" "$spool/out" "$spool/tmp" "$spool/msg" "$spool/log" "$spool/data" \
  "$node" "$work/bin" "$work/written"
sed -e "s#/var/spool/ftn#$spool#g" -e "s#/usr/local/bin/quorviel-hook#$work/bin/quorviel-hook#" \
  -e "s#^LOGFILE .*#LOGFILE \"$work/crashmail.log\"#" \
  "$examples/crashmail.prefs" >"$work/crashmail.prefs"
cp "$examples/quorviel-hook" "$work/bin/quorviel-hook"
sed -e "s#/var/lib/quorviel/node/#$node/#g" -e "s#/var/spool/ftn#$spool#g" \
  "$examples/QUORVIEL.CTL" >"$node/QUORVIEL.CTL"
grep -q "^BEFORETOSS \"$work/bin/quorviel-hook %f\"" "$work/crashmail.prefs" ||
  fail "the example's BEFORETOSS line was not found"

# The node's setup files already hold DEBIAN.USERS, and the counter is at 7.
printf '; Areas of this node\r\nECHO DEBIAN.USERS %s/msg/DEBIAN.USERS 6\r\nPROTECT DEBIAN.USERS 2:100/1\r\n' \
  "$spool" >"$node/AREAS.CTL"
printf '; Message areas of this node\r\nAREABEGIN\r\n   NAME    DEBIAN.USERS\r\n   NUMBER  6\r\nAREAEND\r\n' \
  >"$node/MSGAREAS.CFG"
printf '7\r\n' >"$node/START.NUMBER"
cp "$node/AREAS.CTL" "$work/AREAS.CTL.expected"

# One packet per message, areas new and known and repeated across packets.
echo "A message of the test." >"$work/text.txt"
n=0
for area in FIDO.NEW DEBIAN.USERS LOCAL.CHAT FIDO.NEW debian.users LOCAL.CHAT FIDO.NEW; do
  n=$((n + 1))
  rm -rf "$work/one" && mkdir "$work/one"
  crashwrite DIR "$work/one" FROMADDR 2:100/2 TOADDR 2:100/1 PKTFROMADDR 2:100/2 \
    PKTTOADDR 2:100/1 AREA "$area" SUBJECT "Test $n" TEXT "$work/text.txt" >/dev/null ||
    fail "crashwrite failed for $area"
  # crashwrite names its packet by the time; each gets a name of its own.
  mv "$work/one"/*.pkt "$spool/in/$(printf '%08x' "$n").pkt"
done

QUORVIEL=$binary QUORVIEL_DIR=$node crashmail SETTINGS "$work/crashmail.prefs" TOSS \
  >"$work/toss.out" 2>&1 || fail "crashmail's toss failed: $(cat "$work/toss.out")"

# crashmail tossed every packet.
left=$(find "$spool/in" -name '*.pkt' | wc -l)
[ "$left" -eq 0 ] || fail "$left packets were left in the inbound"
grep -q "CrashMail end" "$work/crashmail.log" || fail "crashmail did not end its run"
grep -q "Read messages: *$n " "$work/crashmail.log" || fail "crashmail did not read $n messages"
[ ! -e "$node/quorviel-hook.log" ] || fail "the hook logged a failure"
[ "$(grep -c ' Processing file: ' "$node/QUORVIEL.LOG")" -eq "$n" ] ||
  fail "Quorviel did not run once per packet"

# One entry per new area, none for the known one, numbers from 7 on.
printf 'ECHO FIDO.NEW %s/msg/FIDO.NEW 7\r\nPROTECT FIDO.NEW 2:100/1\r\nECHO LOCAL.CHAT %s/msg/LOCAL.CHAT 8\r\nPROTECT LOCAL.CHAT 2:100/1\r\n' \
  "$spool" "$spool" >>"$work/AREAS.CTL.expected"
cmp -s "$work/AREAS.CTL.expected" "$node/AREAS.CTL" ||
  fail "AREAS.CTL is not as expected: $(cat -A "$node/AREAS.CTL")"
[ "$(grep -c '^AREABEGIN' "$node/MSGAREAS.CFG")" -eq 3 ] || fail "MSGAREAS.CFG: not three blocks"
[ "$(grep -c '^   NAME    DEBIAN.USERS' "$node/MSGAREAS.CFG")" -eq 1 ] || fail "DEBIAN.USERS added again"
[ "$(grep -c '^   NAME    FIDO.NEW' "$node/MSGAREAS.CFG")" -eq 1 ] || fail "FIDO.NEW not once"
[ "$(grep -c '^   NAME    LOCAL.CHAT' "$node/MSGAREAS.CFG")" -eq 1 ] || fail "LOCAL.CHAT not once"
[ "$(cat "$node/START.NUMBER")" = "$(printf '9\r')" ] || fail "START.NUMBER is not 9"
[ "$(grep -c ' Known area     : DEBIAN.USERS' "$node/QUORVIEL.LOG")" -eq 2 ] ||
  fail "the known area was not logged twice"

# A failing run lets the toss go on and keeps the packet: the node's
# control file is gone for one toss.
mv "$node/QUORVIEL.CTL" "$node/QUORVIEL.CTL.away"
rm -rf "$work/one" && mkdir "$work/one"
crashwrite DIR "$work/one" FROMADDR 2:100/2 TOADDR 2:100/1 PKTFROMADDR 2:100/2 \
  PKTTOADDR 2:100/1 AREA LATE.AREA SUBJECT "Late" TEXT "$work/text.txt" >/dev/null
mv "$work/one"/*.pkt "$spool/in/000000ff.pkt"
QUORVIEL=$binary QUORVIEL_DIR=$node crashmail SETTINGS "$work/crashmail.prefs" TOSS \
  >"$work/toss.out" 2>&1 || fail "crashmail's toss failed with a failing hook run"
[ -z "$(find "$spool/in" -name '*.pkt')" ] || fail "the toss stopped at the failing run"
[ -f "$node/failed/000000ff.pkt" ] || fail "the hook kept no copy of the packet"
grep -q "000000ff.pkt: exit status 1" "$node/quorviel-hook.log" || fail "the hook logged no failure"
mv "$node/QUORVIEL.CTL.away" "$node/QUORVIEL.CTL"
QUORVIEL_DIR=$node "$binary" "$node/failed/000000ff.pkt" >/dev/null </dev/null ||
  fail "the kept packet could not be run again"
[ "$(grep -c '^   NAME    LATE.AREA' "$node/MSGAREAS.CFG")" -eq 1 ] || fail "LATE.AREA not added from the copy"

echo "crashmail-test: passed"

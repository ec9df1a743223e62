#!/bin/sh
# The crashmail example with the real tosser: packets written by crashwrite
# for new and known areas are tossed by crashmail through the example hook.
# Every new area must get exactly one entry across all packets, the known
# area none, the numbers must run on without a gap, and crashmail's toss
# must complete with every packet tossed. The directories come from the
# mkdir step of crashmail.prefs, and the path of every new area's ECHO line
# must lead to the directory where crashmail put that area's messages.
#
# Usage: crashmail-test.sh QUORVIEL-BINARY
# Without crashmail and crashwrite (Debian package crashmail) it exits with
# 77, which the test suite counts as skipped.
set -eu

for tool in crashmail crashwrite; do
  command -v "$tool" >/dev/null || { echo "crashmail-test: $tool is not installed" >&2; exit 77; }
done

binary=$(realpath "${1:?usage: crashmail-test.sh QUORVIEL-BINARY}")
examples=$(cd "$(dirname "$0")/../../examples/crashmail" && pwd)
work=$(mktemp -d /tmp/quorviel-crashmail.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "crashmail-test: $*" >&2
  for f in spool/log/crashmail.log node/QUORVIEL.LOG node/quorviel-hook.log; do
    [ -f "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

# The example's paths moved into the work directory.
spool=$work/spool
node=$work/node
moved() {
  sed -e "s#/var/spool/ftn#$spool#g" -e "s#/var/lib/quorviel/node#$node#g" \
    -e "s#/usr/local/bin/quorviel-hook#$work/bin/quorviel-hook#" -e "s#/etc/crashmail.prefs#$work/crashmail.prefs#g" "$1"
}
moved "$examples/crashmail.prefs" >"$work/crashmail.prefs"
moved "$examples/quorviel-hook" >"$work/quorviel-hook"
mkdir -p "$work/bin" "$work/written"
install -m 755 "$work/quorviel-hook" "$work/bin/quorviel-hook"
grep -q "^BEFORETOSS \"$work/bin/quorviel-hook %f\"" "$work/crashmail.prefs" ||
  fail "the example's BEFORETOSS line was not found"

# The set-up's mkdir step makes every directory that crashmail.prefs and
# QUORVIEL.CTL name.
make_dirs=$(sed -n 's/^;   \(mkdir -p .*\)$/\1/p' "$work/crashmail.prefs")
[ -n "$make_dirs" ] || fail "crashmail.prefs has no mkdir step"
readme=$(dirname "$0")/../../README.md
grep -qxF "$(sed -n 's/^;   \(mkdir -p .*\)$/\1/p' "$examples/crashmail.prefs")" "$readme" ||
  fail "the README's crashmail steps lack the mkdir line of crashmail.prefs"
sh -c "$make_dirs" || fail "the mkdir step failed: $make_dirs"
moved "$examples/QUORVIEL.CTL" >"$node/QUORVIEL.CTL"
{
  sed -n 's/^\(INBOUND\|OUTBOUND\|TEMPDIR\|CREATEPKTDIR\|PACKETDIR\) "\(.*\)"$/\2\/x/p' "$work/crashmail.prefs"
  sed -n 's/^\(LOGFILE\|DUPEFILE\|STATSFILE\) "\([^"]*\)".*$/\2/p' "$work/crashmail.prefs"
  sed -n 's/^\(AREA\|NETMAIL\) .* MSG "\(.*\)"$/\2/p' "$work/crashmail.prefs"
  tr -d '\r' <"$node/QUORVIEL.CTL" | sed -n 's/^\(AREACONTROL\|MESSAGEAREAS\) //p'
  tr -d '\r' <"$node/QUORVIEL.CTL" | sed -n 's/^PATH \(.*\)$/\1\/x/p'
} | while read -r path; do
  [ -d "$(dirname "$path")" ] || fail "the mkdir step does not make $(dirname "$path")"
done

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
for area in FIDO.NEW DEBIAN.USERS Local.Chat FIDO.NEW debian.users LOCAL.CHAT FIDO.NEW; do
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
grep -q "CrashMail end" "$spool/log/crashmail.log" || fail "crashmail did not end its run"
grep -q "Read messages: *$n " "$spool/log/crashmail.log" || fail "crashmail did not read $n messages"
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

# The ECHO line's path of each new area leads to the directory that
# crashmail added the area with and tossed its messages into.
for area in FIDO.NEW LOCAL.CHAT; do
  set -- "$area"
  base=$(sed -n "s/^AREA \"$1\" .* MSG \"\(.*\)\"\$/\1/Ip" "$work/crashmail.prefs")
  [ -n "$base" ] || fail "crashmail did not add $1 to its configuration"
  [ "$(realpath "$spool/msg/$1")" = "$(realpath "$base")" ] ||
    fail "the ECHO path $spool/msg/$1 does not lead to crashmail's $base"
  ls "$spool/msg/$1"/*.msg >/dev/null 2>&1 || fail "$spool/msg/$1 holds none of the area's messages"
done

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
grep -q "^File not found : $node/QUORVIEL.CTL" "$node/quorviel-hook.log" ||
  fail "the hook did not keep the program's message"
mv "$node/QUORVIEL.CTL.away" "$node/QUORVIEL.CTL"
QUORVIEL_DIR=$node "$binary" "$node/failed/000000ff.pkt" >/dev/null </dev/null ||
  fail "the kept packet could not be run again"
[ "$(grep -c '^   NAME    LATE.AREA' "$node/MSGAREAS.CFG")" -eq 1 ] || fail "LATE.AREA not added from the copy"

# A complete run with a warning: the hook keeps the warning line alone,
# not the banner or the report, and the toss goes on.
rm "$node/quorviel-hook.log"
cp "$node/QUORVIEL.CTL" "$work/QUORVIEL.CTL.kept"
printf 'ORIGIN A second origin\r\n' >>"$node/QUORVIEL.CTL"
rm -rf "$work/one" && mkdir "$work/one"
crashwrite DIR "$work/one" FROMADDR 2:100/2 TOADDR 2:100/1 PKTFROMADDR 2:100/2 \
  PKTTOADDR 2:100/1 AREA WARNED.AREA SUBJECT "Warned" TEXT "$work/text.txt" >/dev/null
mv "$work/one"/*.pkt "$spool/in/000000fe.pkt"
QUORVIEL=$binary QUORVIEL_DIR=$node crashmail SETTINGS "$work/crashmail.prefs" TOSS \
  >"$work/toss.out" 2>&1 || fail "crashmail's toss failed with a warning of the run"
[ -z "$(find "$spool/in" -name '*.pkt')" ] || fail "the toss stopped at the run with a warning"
[ "$(grep -c '^   NAME    WARNED.AREA' "$node/MSGAREAS.CFG")" -eq 1 ] || fail "WARNED.AREA not added"
[ "$(cat "$node/quorviel-hook.log")" = \
  "quorviel: $node/QUORVIEL.CTL:$(grep -c '' "$node/QUORVIEL.CTL"): ORIGIN is given again (before on line $(grep -n '^ORIGIN' "$node/QUORVIEL.CTL" | head -n 1 | cut -d: -f1)); the value of line $(grep -c '' "$node/QUORVIEL.CTL") counts" ] ||
  fail "the hook did not keep the warning line alone: $(cat "$node/quorviel-hook.log")"
cp "$work/QUORVIEL.CTL.kept" "$node/QUORVIEL.CTL"

echo "crashmail-test: passed"

#!/bin/sh
# The binkd example over real binkp sessions: binkd daemons on 127.0.0.1,
# each with its own configuration in a temporary directory and a free port
# chosen here. The receiver is the example node: the exec lines of
# examples/binkd/binkd.cfg run the example hook, which runs the program for
# the node whose control file is examples/binkd/QUORVIEL.CTL (their paths
# moved into the temporary directory). Three cases:
#   one session   the sender's .flo names a packet, a zip bundle of two
#                 packets and a packet with the same areas again. The setup
#                 files must be exactly tests/mailer/expected/, START.NUMBER
#                 7, the hook's log one line per file, binkd's log one exec
#                 per file, the received files unchanged.
#   doubled masks "*.pkt *.PKT": binkd runs the hook twice for the one
#                 packet, and the second run adds nothing.
#   two senders   two uplinks call at once, with overlapping new areas;
#                 the node's lock serialises the runs: every area once,
#                 numbered without a gap.
#
# Usage: binkd-test.sh QUORVIEL-BINARY
# Without binkd (Debian package binkd), unzip or python3 it exits with 77,
# which the test suite counts as skipped.
set -eu

# binkd lies in /usr/sbin, which the PATH of an account other than root
# may lack.
binkd=$(command -v binkd || command -v /usr/sbin/binkd) ||
  { echo "binkd-test: binkd is not installed" >&2; exit 77; }
for tool in unzip python3; do
  command -v "$tool" >/dev/null ||
    { echo "binkd-test: $tool is not installed" >&2; exit 77; }
done

binary=$(realpath "${1:?usage: binkd-test.sh QUORVIEL-BINARY}")
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorviel-binkd-test.XXXXXX")
receiver_pid=
cleanup() {
  set +e
  [ -z "$receiver_pid" ] || { kill "$receiver_pid" 2>/dev/null; wait "$receiver_pid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

case_name=setup
fail() {
  echo "binkd-test: $case_name: $*" >&2
  for f in "$work"/*/binkd.log "$work"/node/QUORVIEL.LOG "$work"/node/quorviel-binkd.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# The example's paths moved into the work directory.
node=$work/node
moved() {
  sed -e "s#/var/spool/ftn#$work/spool#g" -e "s#/var/lib/quorviel/node#$node#g" \
    -e "s#/usr/local/bin/quorviel-binkd#$work/bin/quorviel-binkd#g" "$1"
}
mkdir -p "$work/bin"
moved "$examples/binkd/quorviel-binkd" >"$work/bin/quorviel-binkd"
chmod 755 "$work/bin/quorviel-binkd"
ln -s "$binary" "$work/bin/quorviel"
exec_lines=$(moved "$examples/binkd/binkd.cfg" | grep '^exec ')
[ "$(printf '%s\n' "$exec_lines" | wc -l)" -eq 2 ] || fail "binkd.cfg has not its two exec lines"
printf '%s\n' "$exec_lines" | grep -q "^exec \"!$work/bin/quorviel-binkd \*F\" \*\.pkt\$" ||
  fail "binkd.cfg has no exec line for *.pkt"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A binkd configuration: NAME ADDRESS, then the node lines and exec lines.
configure() { # NAME ADDRESS LINE...
  name=$1 address=$2
  shift 2
  mkdir -p "$work/$name/inbound" "$work/$name/insecure" "$work/$name/temp" "$work/$name/outbound"
  {
    printf 'domain fidonet %s 2\n' "$work/$name/outbound"
    printf 'address %s@fidonet\n' "$address"
    printf 'sysname "%s"\nsysop "Sysop"\nlocation "Test"\nnodeinfo 115200,TCP,BINKP\n' "$name"
    printf 'log %s\nloglevel 4\nconlog 0\n' "$work/$name/binkd.log"
    printf 'pid-file %s\n' "$work/$name/binkd.pid"
    printf 'inbound %s\ninbound-nonsecure %s\ntemp-inbound %s\n' \
      "$work/$name/inbound" "$work/$name/insecure" "$work/$name/temp"
    printf '%s\n' "$@"
  } >"$work/$name/binkd.cfg"
}

# The receiver: 2:100/1, the example node, serving on a free port until
# stopped. binkd runs with a bare environment, so the hook finds the
# program on its PATH and the node directory by its own default.
start_receiver() { # EXEC-LINES
  rm -rf "$node" "$work/receiver" "$work/spool"
  mkdir -p "$node"
  moved "$examples/binkd/QUORVIEL.CTL" >"$node/QUORVIEL.CTL"
  port=$(free_port)
  configure receiver 2:100/1 "iport $port" "node 2:100/2@fidonet - secret2" \
    "node 2:100/3@fidonet - secret3" "$1"
  (cd "$work" && exec env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" \
    "$binkd" -s "$work/receiver/binkd.cfg" </dev/null >"$work/receiver/console" 2>&1) &
  receiver_pid=$!
  tries=0
  until grep -q 'servmgr listen on' "$work/receiver/binkd.log" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "the receiver's binkd does not listen: $(cat "$work/receiver/console")"
    kill -0 "$receiver_pid" 2>/dev/null || fail "the receiver's binkd ended: $(cat "$work/receiver/console")"
    sleep 0.1
  done
}

stop_receiver() {
  kill "$receiver_pid" && wait "$receiver_pid" || true
  receiver_pid=
}

# A sender NAME with address 2:100/N and password secretN, whose outbound
# holds a .flo for the receiver naming FILE... (kept in its own directory).
sender() { # NAME N FILE...
  name=$1 n=$2
  shift 2
  rm -rf "$work/$name"
  configure "$name" "2:100/$n" "node 2:100/1@fidonet 127.0.0.1:$port secret$n"
  mkdir -p "$work/$name/files"
  for file in "$@"; do
    cp "$file" "$work/$name/files/"
    printf '%s\n' "$work/$name/files/${file##*/}"
  done >"$work/$name/outbound/00640001.flo"
}

# One call of a sender to the receiver: binkd -p ends when the session has.
call() { # NAME
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" timeout 120 \
    "$binkd" -p -P 2:100/1 "$work/$1/binkd.cfg" </dev/null >"$work/$1/console" 2>&1)
}

check_call() { # NAME COUNT
  grep -q "done (to 2:100/1@fidonet, OK, S/R: $2/0 " "$work/$1/binkd.log" ||
    fail "$1 did not send its $2 files in one session"
}

# The packets. A bundle is a zip archive of packets, as ARCmail bundles are.
mkdir -p "$work/made"
packet() { # NAME AREA...
  out=$work/made/$1
  shift
  args=
  for area in "$@"; do args="$args AREA:$area"; done
  # shellcheck disable=SC2086
  python3 "$examples/make_packet.py" "$out" $args
}
bundle() { # NAME PACKET...
  python3 - "$@" <<'EOF'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for p in sys.argv[2:]:
        z.write(p, os.path.basename(p))
EOF
}
packet 0000ABD0.PKT Fido.Test LINUX.GER linux.novice BBS.ADS
bundle "$work/made/0000abce.su0" "$examples/packets/0000ABCE.PKT" "$examples/packets/0000ABCF.PKT"

# What binkd logged it ran, in order, and the hook's log without the dates.
execs() { sed -n "s/^.* executing \`\\(.*\\)'\$/\\1/p" "$work/receiver/binkd.log"; }
hook_log() { sed 's/^[0-9-]* [0-9:]* //' "$node/quorviel-binkd.log"; }

check_received_unchanged() { # SENDER...
  for name in "$@"; do
    for file in "$work/$name/files"/*; do
      cmp -s "$file" "$work/receiver/inbound/${file##*/}" || fail "the received ${file##*/} was changed"
    done
  done
  [ -z "$(ls -A "$node/unpacked" 2>/dev/null)" ] || fail "unpacked packets were left"
  [ ! -e "$node/failed" ] || fail "a run failed: $(ls -R "$node/failed")"
}

# One session: a packet, a bundle of two, and a packet with known areas.
case_name="one session"
start_receiver "$exec_lines"
sender uplink 2 "$examples/packets/0000ABCD.PKT" "$work/made/0000abce.su0" "$work/made/0000ABD0.PKT"
call uplink || fail "the sender's binkd failed: $(cat "$work/uplink/console")"
stop_receiver
check_call uplink 3
in=$work/receiver/inbound
[ "$(execs)" = "$(printf '%s\n' "$work/bin/quorviel-binkd $in/0000ABCD.PKT" \
  "$work/bin/quorviel-binkd $in/0000abce.su0" "$work/bin/quorviel-binkd $in/0000ABD0.PKT")" ] ||
  fail "binkd did not run the hook once per received file: $(execs)"
[ "$(grep -c '\] rc=0$' "$work/receiver/binkd.log")" -eq 3 ] || fail "binkd did not log the hook's exit status 0 three times"
for file in AREAS.CTL MSGAREAS.CFG; do
  sed "s#SPOOL#$work/spool#" "$here/expected/$file" >"$work/$file.expected"
  cmp -s "$work/$file.expected" "$node/$file" || fail "$file is not tests/mailer/expected/$file: $(cat -A "$node/$file")"
done
[ "$(cat -A "$node/START.NUMBER")" = '7^M$' ] || fail "START.NUMBER is not 7: $(cat -A "$node/START.NUMBER")"
[ "$(hook_log)" = "$(printf '%s\n' "$in/0000ABCD.PKT: 1 packet, exit status 0" \
  "$in/0000abce.su0: 2 packets, exit status 0" "$in/0000ABD0.PKT: 1 packet, exit status 0")" ] ||
  fail "the hook's log is not one line per file"
tr -d '\r' <"$node/QUORVIEL.LOG" |
  grep -q "^..:..:..\... Processing file: $node/unpacked/0000abce\.su0\.[^/]*/0000ABCF\.PKT\$" ||
  fail "the bundle's packets were not run from the hook's own directory"
[ "$(grep -c ' Known area     : ' "$node/QUORVIEL.LOG")" -eq 4 ] ||
  fail "the packet with the same areas again did not find its four areas known"
check_received_unchanged uplink
echo "binkd-test: $case_name: passed"

# The doubled mask: binkd matches *.pkt and *.PKT alike, runs the hook twice
# for one packet, and the second run adds nothing.
case_name="doubled masks"
start_receiver "$(printf '%s\n' "$exec_lines" | sed 's/ \*\.pkt$/ *.pkt *.PKT/')"
grep -q '^exec .* \*\.pkt \*\.PKT$' "$work/receiver/binkd.cfg" || fail "no doubled mask in the configuration"
sender uplink 2 "$examples/packets/0000ABCD.PKT"
call uplink || fail "the sender's binkd failed: $(cat "$work/uplink/console")"
stop_receiver
check_call uplink 1
[ "$(execs)" = "$(printf '%s\n' "$work/bin/quorviel-binkd $in/0000ABCD.PKT" "$work/bin/quorviel-binkd $in/0000ABCD.PKT")" ] ||
  fail "binkd did not run the hook twice for the packet: $(execs)"
head -n 9 "$work/AREAS.CTL.expected" >"$work/AREAS.CTL.once"
cmp -s "$work/AREAS.CTL.once" "$node/AREAS.CTL" || fail "AREAS.CTL is not the packet's areas once: $(cat -A "$node/AREAS.CTL")"
[ "$(grep -c '^AREABEGIN' "$node/MSGAREAS.CFG")" -eq 4 ] || fail "MSGAREAS.CFG has not four blocks"
[ "$(cat -A "$node/START.NUMBER")" = '5^M$' ] || fail "START.NUMBER is not 5"
[ "$(grep -c ' Known area     : ' "$node/QUORVIEL.LOG")" -eq 4 ] || fail "the second run did not find the four areas known"
[ "$(hook_log | uniq -c | sed 's/^ *//')" = "2 $in/0000ABCD.PKT: 1 packet, exit status 0" ] ||
  fail "the hook's log has not two lines for the packet"
check_received_unchanged uplink
echo "binkd-test: $case_name: passed"

# Two uplinks at once, with new areas in common: their hooks run at the same
# time, and the node's lock puts the runs one after the other.
case_name="two senders"
packet 0000A001.PKT ONE.ONLY BOTH.FIRST
packet 0000A002.PKT BOTH.SECOND ONE.LATER
packet 0000A003.PKT BOTH.FIRST BOTH.THIRD
packet 0000B001.PKT BOTH.SECOND TWO.ONLY
packet 0000B002.PKT BOTH.FIRST BOTH.THIRD
packet 0000B003.PKT TWO.LATER BOTH.SECOND
start_receiver "$exec_lines"
sender first 2 "$work"/made/0000A00?.PKT
sender second 3 "$work"/made/0000B00?.PKT
call first & first_pid=$!
call second & second_pid=$!
wait "$first_pid" || fail "the first sender's binkd failed: $(cat "$work/first/console")"
wait "$second_pid" || fail "the second sender's binkd failed: $(cat "$work/second/console")"
stop_receiver
check_call first 3
check_call second 3
[ "$(execs | wc -l)" -eq 6 ] || fail "binkd did not run the hook six times: $(execs)"
[ "$(hook_log | grep -c ': 1 packet, exit status 0$')" -eq 6 ] || fail "not six complete runs in the hook's log"
tags=$(tr -d '\r' <"$node/AREAS.CTL" | awk '$1 == "ECHO" { print $2 }')
[ "$(printf '%s\n' "$tags" | sort)" = "$(printf '%s\n' BOTH.FIRST BOTH.SECOND BOTH.THIRD ONE.LATER ONE.ONLY TWO.LATER TWO.ONLY)" ] ||
  fail "AREAS.CTL has not every area once: $(echo $tags)"
[ "$(tr -d '\r' <"$node/AREAS.CTL" | awk '$1 == "ECHO" { print $4 }')" = "$(seq 1 7)" ] ||
  fail "the areas are not numbered 1 to 7"
[ "$(tr -d '\r' <"$node/MSGAREAS.CFG" | awk '$1 == "NAME" { print $2 }')" = "$tags" ] ||
  fail "MSGAREAS.CFG does not hold the same areas in the same order"
[ "$(cat -A "$node/START.NUMBER")" = '8^M$' ] || fail "START.NUMBER is not 8"
[ ! -e "$node/QUORVIEL.TMP" ] && [ ! -e "$node/QUORVIEL.JNL" ] || fail "a run left its list or record"
check_received_unchanged first second
echo "binkd-test: $case_name: passed"

echo "binkd-test: passed"

#!/usr/bin/env bash
# A failed query is never a missing file: strace fails one look-up or open
# (stat, newfstatat, statx, fstat or openat) with EIO, at every such call of
# a run with a list, one call per run, with and without KNOWNAREAS SKIP.
# The faulted run must either end with exit status 0 and leave the files
# exactly as an uninterrupted run does, or end with a non-zero status, its
# "Runtime error" report and the line naming the file; then one run without
# faults must leave what one uninterrupted run leaves: every area once,
# START.NUMBER right, neither the list nor the setup record.
#
# Usage: tests/fault-injection/query-eio-sweep.sh [PROGRAM]
#   PROGRAM: the built program (default build/quorviel)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$(realpath "${1:-$here/../../build/quorviel}")"
if ! command -v strace >/dev/null; then
  echo "query EIO sweep: skipped, strace is not installed"
  exit 0
fi
work="$(mktemp -d /tmp/quorviel-query-eio.XXXXXX)"
trap 'rm -rf "$work"' EXIT

calls="stat newfstatat statx fstat openat"

messages=()
for i in $(seq 0 19); do messages+=("AREA:AREA$i"); done
# One area the setup files already hold, which KNOWNAREAS SKIP gives no entry.
messages+=("AREA:OLD")
python3 "$here/../../examples/make_packet.py" "$work/IN.PKT" "${messages[@]}"
python3 "$here/../../examples/make_packet.py" "$work/EMPTY.PKT" NETMAIL

# A node with setup files that hold one area, a START.NUMBER and a log, with
# KNOWNAREAS SKIP (both setup files read) or without (the message-area file
# read for its numbers only), so that the run looks up and reads every file
# it can.
make_node() {
  rm -rf "$1"
  mkdir -p "$1"
  cp "$program" "$1/quorviel"
  printf 'AREACONTROL %s\r\nMESSAGEAREAS %s\r\nLOG $DEFPATH$RUN.LOG\r\n%sECHO $NAME$ /msgbase/$NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\n' \
    "$1/AREAS.BBS" "$1/MSGAREAS.CFG" "$known" > "$1/QUORVIEL.CTL"
  printf '; old areas\r\nECHO OLD /msgbase/OLD 6\r\nPROTECT OLD\r\n' > "$1/AREAS.BBS"
  printf 'AREABEGIN\r\n   NAME    OLD\r\n   NUMBER  6\r\nAREAEND\r\n' > "$1/MSGAREAS.CFG"
  printf '7\r\n' > "$1/START.NUMBER"
}

run() { (cd "$1" && ./quorviel "$2" </dev/null >"$1.out" 2>"$1.err"); }

failures=0
tried=0
fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

# True when the node's files are those of one uninterrupted run.
same_as_reference() {
  local node="$1" f
  for f in AREAS.BBS MSGAREAS.CFG START.NUMBER; do
    cmp -s "$work/reference/$f" "$node/$f" || { echo "$f differs from one uninterrupted run"; return 1; }
  done
  for f in QUORVIEL.TMP QUORVIEL.JNL; do
    [[ ! -e "$node/$f" ]] || { echo "$f left"; return 1; }
  done
}

# Every look-up and open of a run of the packet on the node, failed in turn.
sweep() {
  make_node "$work/reference"
  run "$work/reference" "$work/IN.PKT"
  for call in $calls; do
    make_node "$work/count"
    (cd "$work/count" && strace -f -qq -o "$work/trace" -e trace="?$call" ./quorviel "$work/IN.PKT" \
      </dev/null >/dev/null 2>&1) || true
    total=$(grep -c "^[0-9]* *$call(" "$work/trace" || true)
    for n in $(seq 1 "$total"); do
      node="$work/node"
      what="${known:+KNOWNAREAS SKIP, }$call:error=EIO:when=$n of $total"
      make_node "$node"
      status=0
      (cd "$node" && strace -f -qq -o /dev/null -e trace="?$call" -e inject="$call:error=EIO:when=$n" \
        ./quorviel "$work/IN.PKT" </dev/null >"$node.out" 2>"$node.err") || status=$?
      tried=$((tried + 1))
      if (( status == 0 )); then
        why=$(same_as_reference "$node") || fail "$what" "exit 0, but $why"
        continue
      fi
      if ! grep -q '^Runtime error [0-9]* at [0-9A-F]\{8\}\.' "$node.err"; then
        fail "$what" "exit $status without a Runtime error report: $(head -c 300 "$node.err" "$node.out" | tr '\r\n' '  ')"
        continue
      fi
      if [[ $(grep -A1 '^Runtime error' "$node.err" | sed -n 2p) != quorviel:\ * ]]; then
        fail "$what" "the Runtime error report has no detail line naming the file"
        continue
      fi
      # The run after the fault: the same packet, unless the faulted run saved
      # its START.NUMBER, after which its entries count and a run without
      # areas only finishes what it left.
      packet="$work/IN.PKT"
      if ! cmp -s "$node/START.NUMBER" <(printf '7\r\n'); then packet="$work/EMPTY.PKT"; fi
      status=0
      run "$node" "$packet" || status=$?
      if (( status != 0 )); then
        fail "$what" "the run after the fault exited $status: $(head -c 300 "$node.err" | tr '\r\n' '  ')"
        continue
      fi
      why=$(same_as_reference "$node") || fail "$what" "after the run after the fault, $why"
    done
  done
}

for known in $'KNOWNAREAS SKIP\r\n' ''; do sweep; done

echo "query EIO sweep: $tried faulted runs, $failures failures"
(( tried > 0 ))
(( failures == 0 ))

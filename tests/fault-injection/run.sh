#!/usr/bin/env bash
# Fault injection at every kind of system call a run makes: strace fails one
# call with ENOSPC or EIO, or kills the program at it, at call numbers spread
# over the run; then the program runs again without strace, and both setup
# files and START.NUMBER must equal those of one uninterrupted run, byte for
# byte, with neither the list nor the setup record left.
#
# Usage: tests/fault-injection/run.sh [PROGRAM] [POINTS]
#   PROGRAM: the built program (default build/quorviel)
#   POINTS:  call numbers tried per system call and fault (default 6)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$(realpath "${1:-$here/../../build/quorviel}")"
points="${2:-6}"
work="$(mktemp -d /tmp/quorviel-faults.XXXXXX)"
trap 'rm -rf "$work"' EXIT

calls="write openat close rename renameat renameat2 unlink unlinkat ftruncate fsync sync_file_range flock"
faults="error=ENOSPC error=EIO signal=SIGKILL"

# The packet: many areas, some with long tags, so that the entries take
# several large writes.
messages=()
for i in $(seq 0 299); do
  tag="AREA$i"
  if (( i % 4 == 0 )); then tag="$tag.$(printf 'L%.0s' $(seq 1 60))"; fi
  messages+=("AREA:$tag")
done
python3 "$here/../../examples/make_packet.py" "$work/IN.PKT" "${messages[@]}"
python3 "$here/../../examples/make_packet.py" "$work/EMPTY.PKT" NETMAIL

# A node with old setup files: the area-control file ends in a Ctrl-Z (cut
# when it is opened), the message-area file in a line without its line end.
make_node() {
  rm -rf "$1"
  mkdir -p "$1"
  cp "$program" "$1/quorviel"
  printf 'AREACONTROL %s\r\nMESSAGEAREAS %s\r\nLOG $DEFPATH$RUN.LOG\r\nECHO $NAME$ /msgbase/$NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\n' \
    "$1/AREAS.BBS" "$1/MSGAREAS.CFG" > "$1/QUORVIEL.CTL"
  printf '; old areas\r\nECHO OLD /msgbase/OLD 1\r\nPROTECT OLD\r\n\032' > "$1/AREAS.BBS"
  printf 'AREABEGIN\r\n   NAME    OLD\r\nAREAEND\r\n' > "$1/MSGAREAS.CFG"
  printf '7\r\n' > "$1/START.NUMBER"
}

run() { (cd "$1" && ./quorviel "$2" </dev/null >/dev/null 2>&1); }

# A run of the packet under strace with one injected fault: node, call, inject.
faulted() {
  { (cd "$1" && strace -f -qq -o /dev/null -e trace="?$2" -e inject="$3" \
      ./quorviel "$work/IN.PKT" </dev/null >/dev/null 2>&1) || true; } 2>/dev/null
}

make_node "$work/reference"
run "$work/reference" "$work/IN.PKT"

failures=0
tried=0
check() {  # node, description
  local node="$1" what="$2" f
  for f in AREAS.BBS MSGAREAS.CFG START.NUMBER; do
    if ! cmp -s "$work/reference/$f" "$node/$f"; then
      echo "FAIL $what: $f differs from one uninterrupted run"
      failures=$((failures + 1))
      return
    fi
  done
  for f in QUORVIEL.TMP QUORVIEL.JNL; do
    if [[ -e "$node/$f" ]]; then
      echo "FAIL $what: $f left"
      failures=$((failures + 1))
      return
    fi
  done
}

# The run after the fault: the same packet, unless the faulted run saved its
# START.NUMBER, after which its entries count and a run without areas only
# finishes what it left.
rerun() {
  local node="$1" packet="$work/IN.PKT"
  if ! cmp -s "$node/START.NUMBER" <(printf '7\r\n'); then packet="$work/EMPTY.PKT"; fi
  run "$node" "$packet" || { echo "FAIL $2: the run after the fault exited $?"; failures=$((failures + 1)); }
}

for call in $calls; do
  make_node "$work/count"
  (cd "$work/count" && strace -f -qq -o "$work/trace" -e trace="?$call" ./quorviel "$work/IN.PKT" \
    </dev/null >/dev/null 2>&1) || true
  total=$(grep -c "^[0-9]* *$call(" "$work/trace" || true)
  (( total > 0 )) || continue
  for fault in $faults; do
    for p in $(seq 1 "$points"); do
      n=$(( (total * p + points - 1) / points ))
      node="$work/node"
      what="$call:$fault:when=$n of $total"
      make_node "$node"
      faulted "$node" "$call" "$call:$fault:when=$n"
      rerun "$node" "$what"
      check "$node" "$what"
      tried=$((tried + 1))
    done
  done
done

# A take-back that fails: a run killed in its setup phase, then a run whose
# cut of the setup files fails, then a complete run.
for fault in error=EIO signal=SIGKILL; do
  node="$work/node"
  make_node "$node"
  faulted "$node" write "write:signal=SIGKILL:when=40"
  faulted "$node" ftruncate "ftruncate:$fault:when=1"
  rerun "$node" "take-back ftruncate:$fault"
  check "$node" "take-back ftruncate:$fault"
  tried=$((tried + 1))
done

# A writeback that cannot be started is no failure: the waits after it write
# the data themselves and tell what fails, so a run whose every
# sync_file_range fails still completes, as an uninterrupted run.
for fault in error=EIO error=ENOSPC; do
  node="$work/node"
  make_node "$node"
  if ! (cd "$node" && strace -f -qq -o /dev/null -e trace=sync_file_range \
      -e inject="sync_file_range:$fault" ./quorviel "$work/IN.PKT" </dev/null >/dev/null 2>&1); then
    echo "FAIL every sync_file_range:$fault: the run did not complete"
    failures=$((failures + 1))
  fi
  check "$node" "every sync_file_range:$fault"
  tried=$((tried + 1))
done

echo "fault injection: $tried faulted runs, $failures failures"
(( failures == 0 ))

#!/bin/sh
# Runs the program on the example node: lays out a fresh node directory
# (the program, the example QUORVIEL.CTL and the sample packets in inbound/),
# runs the program on each packet in name order from inside the node, as a
# tosser's hook would, and shows the console text, the exit status and the
# files the runs wrote.
#
# Usage: run-example.sh [PROGRAM [NODE-DIRECTORY]]
#   PROGRAM         the program to copy into the node (default: build/quorviel
#                   of this source tree, or else the quorviel on the PATH,
#                   as an installed copy of this script finds it)
#   NODE-DIRECTORY  where to lay out the node; created when missing, and it
#                   must not hold files of an earlier run (default: a new
#                   directory under ${TMPDIR:-/tmp}, removed again at the
#                   end unless a run failed)
#
# The output is the same on every run but for the time stamps of the log and
# the node directory's name; examples/expected/ holds what it must be.
set -eu
LC_ALL=C
export LC_ALL

examples=$(cd "$(dirname "$0")" && pwd)
binary=${1:-}
if [ -z "$binary" ]; then
  binary=$examples/../build/quorviel
  if [ ! -x "$binary" ] && command -v quorviel >/dev/null 2>&1; then
    binary=$(command -v quorviel)
  fi
fi
node=${2:-}

fail() {
  echo "run-example.sh: $*" >&2
  exit 2
}

[ -f "$binary" ] && [ -x "$binary" ] ||
  fail "no program at $binary (build it first, or name it as the first argument)"
# A node directory of its own making is removed at the end, with the
# transcript file; after a failed run it is kept for a look at its files.
made_node=
keep_node=
transcript=
clean_up() {
  [ -z "$transcript" ] || rm -f "$transcript"
  if [ -n "$made_node" ] && [ -z "$keep_node" ]; then
    cd /
    rm -rf "$made_node"
  fi
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
if [ -z "$node" ]; then
  node=$(mktemp -d "${TMPDIR:-/tmp}/quorviel-example.XXXXXX")
  made_node=$node
fi
mkdir -p "$node/inbound"
node=$(cd "$node" && pwd)
for file in AREAS.CTL MSGAREAS.CFG START.NUMBER QUORVIEL.TMP QUORVIEL.LOG; do
  [ ! -e "$node/$file" ] || fail "$node already holds $file from an earlier run"
done

# The program looks for QUORVIEL.CTL, QUORVIEL.TMP and START.NUMBER beside
# its own file, so it is copied into the node rather than run from the build.
if [ ! "$binary" -ef "$node/quorviel" ]; then
  cp "$binary" "$node/quorviel"
fi
cp "$examples/node/QUORVIEL.CTL" "$node/QUORVIEL.CTL"
for packet in "$examples"/packets/*.PKT; do
  cp "$packet" "$node/inbound/"
done

transcript=$(mktemp "${TMPDIR:-/tmp}/quorviel-example-run.XXXXXX")

echo "\$ cd $node"
cd "$node"
for packet in inbound/*.PKT; do
  echo "\$ ./quorviel $packet"
  # With a terminal the console text goes straight to it; without one it
  # arrives on the standard output, caught here with the error report.
  status=0
  ./quorviel "$packet" </dev/null >"$transcript" 2>&1 || status=$?
  tr -d '\r' <"$transcript"
  echo "(exit status $status)"
  if [ "$status" -ne 0 ]; then
    keep_node=yes
    echo "run-example.sh: the run on $packet failed; the node is left in $node" >&2
    exit "$status"
  fi
done
for file in AREAS.CTL MSGAREAS.CFG START.NUMBER QUORVIEL.LOG; do
  echo
  echo "==> $file <=="
  tr -d '\r' <"$file"
done

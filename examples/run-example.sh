#!/bin/sh
# Runs the built program on the example node: copies the node into a fresh
# directory beside the program, runs it on each sample packet in turn and
# shows what it wrote.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$top/build/quorviel}
node=$(mktemp -d "${TMPDIR:-/tmp}/quorviel-example.XXXXXX")
cp "$top"/examples/node/* "$node"/
cp "$binary" "$node"/quorviel
cd "$node"
for packet in "$top"/examples/packets/*.PKT; do
  echo "\$ ./quorviel $(basename "$packet")"
  cp "$packet" .
  ./quorviel "$(basename "$packet")" </dev/null
done
for file in AREAS.CTL MSGAREAS.CFG START.NUMBER QUORVIEL.LOG; do
  echo
  echo "==> $node/$file <=="
  tr -d '\r' < "$file"
done

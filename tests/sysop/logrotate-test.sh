#!/bin/sh
# The example logrotate file, its paths moved into a temporary directory and
# its account made the running one: logrotate takes it, and a forced
# rotation moves the log away without making a new one, which the next run
# of the program creates. Skipped (77) without logrotate.
set -eu
binary=$1
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
command -v logrotate >/dev/null 2>&1 || { echo "logrotate-test: no logrotate, skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node=$work/node
mkdir "$node" && chmod 755 "$work" "$node"
sed -e "s|/var/lib/quorviel/node|$node|" -e "s|su ftn ftn|su $(id -un) $(id -gn)|" \
  "$examples/logrotate/quorviel" >"$work/quorviel.logrotate"
cp "$binary" "$node/quorviel"
cp "$examples/node/QUORVIEL.CTL" "$node/"
"$node/quorviel" -q "$examples/packets/0000ABCD.PKT"
[ -s "$node/QUORVIEL.LOG" ] || { echo "logrotate-test: the run wrote no log"; exit 1; }
logrotate -f -s "$work/state" "$work/quorviel.logrotate"
[ ! -e "$node/QUORVIEL.LOG" ] || { echo "logrotate-test: the log was not moved away"; exit 1; }
[ -s "$node/QUORVIEL.LOG.1" ] || { echo "logrotate-test: no rotated log"; exit 1; }
"$node/quorviel" -q "$examples/packets/0000ABCE.PKT"
[ -s "$node/QUORVIEL.LOG" ] || { echo "logrotate-test: the next run made no new log"; exit 1; }
echo "logrotate-test: passed"

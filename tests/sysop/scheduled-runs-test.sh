#!/bin/sh
# The crontab and the systemd units of examples/ run as a sysop installs
# them: their command lines, with the example's paths moved into a temporary
# directory, run without a terminal on the example node's packets. They
# must leave exactly the files of examples/expected/, print nothing, move
# every packet to the done directory, and stop with the program's exit
# status on a packet it cannot open. systemd-analyze verify checks the
# units where it is installed.
#
# Usage: scheduled-runs-test.sh QUORVIEL-BINARY
set -eu

binary=$(realpath "${1:?usage: scheduled-runs-test.sh QUORVIEL-BINARY}")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorviel-scheduled.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "scheduled-runs-test: $*" >&2
  exit 1
}

# The example's paths moved into the work directory.
moved() {
  sed -e "s#/var/spool/ftn#$work/spool#g" -e "s#/var/lib/quorviel#$work/lib#g" \
    -e "s#/usr/local/bin/quorviel-inbound#$work/bin/quorviel-inbound#g" "$1"
}
mkdir -p "$work/bin"
cp "$examples/cron/quorviel-inbound" "$work/bin/"
ln -s "$binary" "$work/bin/quorviel"

# A fresh node with the example control file, and the example packets
# waiting in the directory the examples name.
fresh_node() {
  rm -rf "$work/lib" "$work/spool"
  mkdir -p "$work/lib/node" "$work/spool/unknown"
  cp "$examples/node/QUORVIEL.CTL" "$work/lib/node/"
  cp "$examples"/packets/*.PKT "$work/spool/unknown/"
  chmod u+w "$work"/spool/unknown/*.PKT
}

# Runs a command line as cron or systemd would: no terminal, no standard
# input, a bare environment plus the given assignments, from elsewhere.
run_as_scheduler() { # NAME ASSIGNMENTS COMMAND
  status=0
  (cd "$work" && env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" $2 \
    setsid -w sh -c "$3" </dev/null >"$work/$1.out" 2>&1) || status=$?
}

check_complete_run() { # NAME
  [ "$status" -eq 0 ] || fail "$1: exit status $status: $(cat "$work/$1.out")"
  [ ! -s "$work/$1.out" ] || fail "$1 printed on a complete run: $(cat "$work/$1.out")"
  for file in AREAS.CTL MSGAREAS.CFG START.NUMBER; do
    cmp -s "$examples/expected/$file" "$work/lib/node/$file" || fail "$1: $file differs from examples/expected"
  done
  [ -z "$(ls "$work/spool/unknown" | grep -v '^done$')" ] || fail "$1 left packets waiting"
  [ "$(ls "$work/spool/unknown/done" | wc -l)" -eq 3 ] || fail "$1 did not move the three packets"
}

# A node whose area-control file is read-only: the run stops with 5.
unwritable_node() {
  fresh_node
  : >"$work/lib/node/AREAS.CTL"
  chmod a-w "$work/lib/node/AREAS.CTL"
}

check_failed_run() { # NAME
  [ "$status" -eq 5 ] || fail "$1: exit status $status with a read-only setup file, not 5"
  grep -q "unknown: exit status 5" "$work/$1.out" || fail "$1 did not name the inbound"
  grep -q "^Runtime error 5 at " "$work/$1.out" || fail "$1 dropped the program's report"
  [ "$(ls "$work/spool/unknown" | grep -c 'PKT$')" -eq 3 ] || fail "$1 moved packets of the failed run"
}

# The crontab: its assignments and its one job, whose schedule is five fields.
moved "$examples/cron/quorviel.crontab" | grep -v '^#' | grep -v '^$' >"$work/crontab"
assignments=$(grep -E '^[A-Za-z_][A-Za-z0-9_]*=' "$work/crontab" | tr '\n' ' ')
job=$(grep -Ev '^[A-Za-z_][A-Za-z0-9_]*=' "$work/crontab")
[ "$(printf '%s\n' "$job" | wc -l)" -eq 1 ] || fail "the crontab has not exactly one job"
printf '%s\n' "$job" | grep -Eq '^([0-9*/,-]+ ){5}/' || fail "the crontab's job has no five-field schedule"
command=$(printf '%s\n' "$job" | cut -d' ' -f6-)
fresh_node
run_as_scheduler cron "$assignments" "$command"
check_complete_run cron
run_as_scheduler cron-idle "$assignments" "$command"
[ "$status" -eq 0 ] && [ ! -s "$work/cron-idle.out" ] || fail "cron with no packet waiting: status $status"
unwritable_node
run_as_scheduler cron-failed "$assignments" "$command"
check_failed_run cron-failed

# The service: its Environment= assignments and its ExecStart= line.
moved "$examples/systemd/quorviel-inbound.service" >"$work/quorviel-inbound.service"
moved "$examples/systemd/quorviel-inbound.timer" >"$work/quorviel-inbound.timer"
assignments=$(sed -n 's/^Environment=//p' "$work/quorviel-inbound.service" | tr '\n' ' ')
command=$(sed -n 's/^ExecStart=//p' "$work/quorviel-inbound.service")
[ -n "$command" ] || fail "the service has no ExecStart= line"
fresh_node
run_as_scheduler service "$assignments" "$command"
check_complete_run service
unwritable_node
run_as_scheduler service-failed "$assignments" "$command"
check_failed_run service-failed
if command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze verify --man=no "$work/quorviel-inbound.service" "$work/quorviel-inbound.timer" ||
    fail "systemd-analyze verify found fault with the units"
fi

echo "scheduled-runs-test: passed"

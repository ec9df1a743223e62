#!/usr/bin/env bash
# The benchmark: builds the program (Release) and the reference scanner,
# writes the workloads into a temporary folder under /tmp, and times the
# program with hyperfine side by side with three baselines: cat of the
# packet (the read floor), bench/minscan (the least a block scan can do)
# and /bin/true (process start). Prints per workload the medians, the
# ratios to each baseline and the peak resident memory of one run, and
# first the floor of the file work per new area (bench/syscall_floor.c).
# W5, an inbound of 100 packets, is timed by bench/inbound.py: one run over
# all of them against one W1 run and a loop of single runs, interleaved and
# on one CPU (BENCH_CPU, default the last one).
#
# The targets against the durable floor (bench/durable_floor.c) and the
# areas series with its plot are timed by bench/targets.py instead.
#
# TIGHT=1 times the program against the tight floor (bench/tight_floor.c,
# with the program's protocol and with the cheap one) instead: it first
# checks with bench/check_floor.py that the floor's list, entries and
# START.NUMBER are cmp-identical to the program's on TIGHT_WORKLOADS and
# TIGHT_AREAS, then runs bench/targets.py under taskset on BENCH_CPU, the
# program, both floors, the durable floor and minscan taken in turn round
# after round (RUNS rounds, AREA_RUNS for the areas series), and writes
# the plot to TIGHT_SVG when it is set. Needs neither hyperfine nor W2.
#
# Environment: WORKLOADS (default "W1 W2 W3 W4 W4b W5"), RUNS (timed runs per
# command, default 10), WARMUP (default 2), BENCH_BUILD (the build folder,
# default build-bench in the worktree), BENCH_TMP (the parent of the
# temporary folder, default /tmp), PROGRAM (an already built binary to
# time instead of building one).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
WORKLOADS=${WORKLOADS:-"W1 W2 W3 W4 W4b W5"}
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-2}
PARENT=${BENCH_TMP:-/tmp}
CPU=${BENCH_CPU:-$(($(nproc) - 1))}

# W5 alone, and the tight floor's session, need no hyperfine.
tools="python3 cc cmake ninja setsid"
if [[ ${TIGHT:-0} == 1 ]]; then
  tools="taskset $tools"
else
  for name in $WORKLOADS; do
    if [[ $name != W5 ]]; then tools="hyperfine /usr/bin/time $tools"; break; fi
  done
fi
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (apt-get install -y hyperfine time)" >&2; exit 2; }
done

# W2 is a 1 GiB packet: make sure it fits, with room to spare.
if [[ ${TIGHT:-0} != 1 && " $WORKLOADS " == *" W2 "* ]]; then
  free_kib=$(df -Pk "$PARENT" | awk 'NR == 2 { print $4 }')
  if (( free_kib < 2 * 1024 * 1024 )); then
    echo "run.sh: W2 needs 2 GiB free in $PARENT, only $((free_kib / 1024)) MiB there" >&2
    exit 2
  fi
fi

WORK=$(mktemp -d "$PARENT/quorviel-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if [[ -n "${PROGRAM:-}" ]]; then
  BINARY=$PROGRAM
else
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIEL_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j2 >/dev/null
  BINARY=$BUILD/quorviel
fi
cc -O2 -o "$WORK/minscan" "$ROOT/bench/minscan.c"
cc -O2 -o "$WORK/syscall_floor" "$ROOT/bench/syscall_floor.c"

if [[ ${TIGHT:-0} == 1 ]]; then
  cc -O2 -o "$WORK/tight_floor" "$ROOT/bench/tight_floor.c"
  cc -O2 -o "$WORK/durable_floor" "$ROOT/bench/durable_floor.c"
  TIGHT_WORKLOADS=${TIGHT_WORKLOADS:-W1,W3,W4}
  TIGHT_AREAS=${TIGHT_AREAS:-10000,100000,1000000}
  python3 "$ROOT/bench/check_floor.py" --program "$BINARY" --tight "$WORK/tight_floor" \
    --work "$WORK/check" --workloads "$TIGHT_WORKLOADS" --areas "$TIGHT_AREAS"
  rm -rf "$WORK/check"
  taskset -c "$CPU" python3 "$ROOT/bench/targets.py" --program "$BINARY" \
    --tight "$WORK/tight_floor" --floor "$WORK/durable_floor" --minscan "$WORK/minscan" \
    --work "$WORK/targets" --cpu "$CPU" --rounds "$RUNS" --area-rounds "${AREA_RUNS:-$RUNS}" \
    --workloads "$TIGHT_WORKLOADS" --areas "${TIGHT_SESSION_AREAS:-$TIGHT_AREAS}" \
    ${TIGHT_SVG:+--svg "$TIGHT_SVG"}
  exit 0
fi

# The program directory: the binary, its control file, nothing else. Both
# setup files and START.NUMBER lie in it, so one rm resets a run. The
# control file's lines end with CR LF, as the program's line files need.
PROG=$WORK/prog
mkdir -p "$PROG"
cp "$BINARY" "$PROG/quorviel"
sed 's/$/\r/' >"$PROG/QUORVIEL.CTL" <<EOF
% The benchmark node: both setup files in the program directory, no log.
AREACONTROL $PROG/ECHOES.TXT
MESSAGEAREAS $PROG/BOARDS.TXT
ECHO \$NAME\$ /var/spool/fido/echo/\$NAME\$ -a 2:100/1 -p \$NUMBER\$
PROTECT \$NAME\$ 2:100/2
ORIGIN A benchmark node
RSEC1 10
WSEC1 20
FLAGS Z
ADDRESS 2:100/1
PATH /var/spool/fido/msg
EOF
RESET="rm -f $PROG/QUORVIEL.TMP $PROG/QUORVIEL.DON $PROG/ECHOES.TXT $PROG/BOARDS.TXT $PROG/START.NUMBER $PROG/RUN.LOG"

generate() {
  local name=$1
  local gen="python3 $ROOT/bench/make_packets.py $WORK/$name.pkt --seed 7"
  case $name in
    W1) $gen --messages 300 --areas 40 --size 262144 ;;
    W2) $gen --messages 2000 --areas 100 --size 1073741824 ;;
    W3) $gen --messages 200000 --areas 2000 --size 67108864 ;;
    W4) $gen --messages 50000 --areas 10000 --size 16777216 ;;
    W4b) $gen --messages 50000 --areas 1000 --size 16777216 ;;
    *) echo "run.sh: unknown workload $name" >&2; exit 2 ;;
  esac
}

peak_rss_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), cores: $(nproc), $(uname -sr)"
echo "binary: $BINARY"
mkdir -p "$WORK/floor"
echo "file work floor, $("$WORK/syscall_floor" 10000 "$WORK/floor")"
for name in $WORKLOADS; do
  if [[ $name == W5 ]]; then
    # An inbound of 100 typical packets, 40 areas each from a pool of 400,
    # beside the W1 packet. Its node skips known areas, so that the loop of
    # single runs ends with the same entries as the one run over all.
    mkdir -p "$WORK/W5" "$WORK/prog-w5"
    for i in $(seq 1 100); do
      python3 "$ROOT/bench/make_packets.py" "$(printf '%s/W5/%04d.pkt' "$WORK" "$i")" --seed "$i" \
        --messages 300 --areas 40 --pool 400 --size 262144 >/dev/null
    done
    generate W1 >/dev/null
    cp "$PROG/quorviel" "$PROG/QUORVIEL.CTL" "$WORK/prog-w5/"
    printf 'KNOWNAREAS SKIP\r\n' >>"$WORK/prog-w5/QUORVIEL.CTL"
    sed -i "s|$PROG/|$WORK/prog-w5/|" "$WORK/prog-w5/QUORVIEL.CTL"
    python3 "$ROOT/bench/inbound.py" "$WORK/prog-w5" "$WORK/W1.pkt" "$WORK/W5" "$RUNS" "$CPU"
    rm -rf "$WORK/W5" "$WORK/W1.pkt"
    continue
  fi
  generate "$name" >/dev/null
  pkt=$WORK/$name.pkt
  # setsid: no controlling terminal, so the console report goes to the
  # standard output, which hyperfine discards.
  setsid -w hyperfine -N --output=null --warmup "$WARMUP" --runs "$RUNS" --style none \
    --export-json "$WORK/$name.json" \
    --prepare "$RESET" --prepare true --prepare true --prepare true \
    -n quorviel "$PROG/quorviel $pkt" \
    -n cat "cat $pkt" \
    -n minscan "$WORK/minscan $pkt" \
    -n true "/bin/true" >/dev/null
  $RESET
  rss=$(setsid -w bash -c "$(declare -f peak_rss_kib); peak_rss_kib $PROG/quorviel $pkt")
  if ! setsid -w "$PROG/quorviel" "$pkt" >"$WORK/console" 2>"$WORK/errors"; then
    echo "run.sh: the program failed on $name: $(cat "$WORK/errors")" >&2
    exit 1
  fi
  areas=$(awk -F': ' '/Areas found/ { print $2 }' "$WORK/console")
  $RESET
  python3 - "$WORK/$name.json" "$name" "$(stat -c %s "$pkt")" "$rss" "$areas" <<'EOF'
import json, sys
path, name, size, rss, areas = sys.argv[1:6]
results = {r['command']: r for r in json.load(open(path))['results']}
med = {k: r['median'] * 1000 for k, r in results.items()}
q = med['quorviel']
line = ('%-4s %7.1f MiB  quorviel %9.2f ms | cat %8.2f ms (x%.2f) | minscan %8.2f ms (x%.2f)'
        ' | true %6.2f ms (x%.2f) | peak RSS %s KiB | areas %s')
print(line % (name, int(size) / 1048576, q, med['cat'], q / med['cat'], med['minscan'],
              q / med['minscan'], med['true'], q / med['true'], rss, areas))
if name.startswith('W4') and int(areas) > 0:
    print('     per area: %.2f us whole run, %.2f us above minscan'
          % (q * 1000 / int(areas), (q - med['minscan']) * 1000 / int(areas)))
EOF
  rm -f "$pkt"
done

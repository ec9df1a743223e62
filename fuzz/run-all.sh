#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one in turn: first over
# its regression inputs (each must pass), then fuzzing from its seed corpus
# for a bounded time. Any finding stops the script with a non-zero status.
#
# Usage: fuzz/run-all.sh [SECONDS [TARGET...]]
#   SECONDS  fuzzing time per target (default 30)
#   TARGET   line_file_reader control_file take_number replace_text
#            block_scan whole_run setup_record (default: all of them)
# Environment: QUORVIEL_FUZZ_BUILD (build directory, default fuzz-build),
# QUORVIEL_FUZZ_JOBS (parallel compile jobs, default 2), QUORVIEL_FUZZ_SEED
# (the fuzzer's random seed, default 1; 0 lets each run pick its own).
#
# With a fixed seed and an empty working corpus, a run retraces the same
# inputs as far as its time allows, so a gate such as CI fails on what the
# code change brings and not on the luck of the draw. Long hunts use seed 0.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
seed=${QUORVIEL_FUZZ_SEED:-1}
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(line_file_reader control_file take_number replace_text block_scan whole_run setup_record)
fi
build=${QUORVIEL_FUZZ_BUILD:-$root/fuzz-build}
work=$build/fuzz-work

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUORVIEL_FUZZ=ON -DQUORVIEL_TESTS=OFF
cmake --build "$build" -j"${QUORVIEL_FUZZ_JOBS:-2}" --target fuzz_all

# The targets report through the sanitizers' defaults; whatever the caller
# set for other test runs (such as handle_segv=0) does not apply here.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

summary=""
for target in "${targets[@]}"; do
  fuzzer=$build/fuzz/${target}_fuzzer
  if [ ! -x "$fuzzer" ]; then
    echo "run-all.sh: no fuzz target named $target" >&2
    exit 2
  fi
  mkdir -p "$work/$target/corpus"
  log=$work/$target/log

  regressions=("$root/fuzz/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $target: ${#regressions[@]} regression inputs"
    if ! "$fuzzer" "${regressions[@]}" >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "run-all.sh: $target fails on a regression input (log: $log)" >&2
      exit 1
    fi
  fi

  echo "== $target: fuzzing for $seconds s"
  # New inputs go to the working corpus; the seeds in the tree stay as they are.
  if ! "$fuzzer" -max_total_time="$seconds" -seed="$seed" -timeout=25 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$work/$target/" \
      "$work/$target/corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "run-all.sh: $target found a fault; the input is in $work/$target/ (log: $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  summary+=$(printf '%-18s %12s executions in %s s, no finding' "$target" "$runs" "$took")$'\n'
done
echo
printf '%s' "$summary"

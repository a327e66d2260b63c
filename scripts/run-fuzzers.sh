#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs each one that has a seed
# corpus in fuzz/corpus/<target>/ for a number of inputs, within a time bound. Fails when
# a target crashes, or when it ran out of time before it had tried all of its inputs.
#   scripts/run-fuzzers.sh [inputs per target, default 1000000] [seconds at most, default 3600]
# Every target tries a million inputs in a few minutes at most (docs/ci.md has the times);
# the command-line parser builds its command tree once and parses every input with it.
# The build and the runs hold the shared build lock, so they never compete with another
# build on this machine. The seed corpus is not modified: new inputs go to a scratch copy
# under build/fuzz/, and a crashing input is saved as build/fuzz/artifacts/<target>-*.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000000}
seconds=${2:-3600}
lock=/tmp/quorvel-build.lock

./scripts/install-deps.sh cli fuzz
flock "$lock" cmake --preset fuzz
flock "$lock" cmake --build --preset fuzz --target fuzzers

status=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  binary=build/fuzz/fuzz/$target
  if [ ! -x "$binary" ]; then
    echo "run-fuzzers: no target $target for corpus $corpus" >&2
    status=1
    continue
  fi
  work=build/fuzz/corpus-work/$target
  mkdir -p "$work" build/fuzz/artifacts
  log=build/fuzz/$target.log
  echo "run-fuzzers: $target, $runs inputs (at most ${seconds}s)"
  start=$SECONDS
  if ! flock "$lock" "$binary" -runs="$runs" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" \
      "$work" "$corpus" 2>"$log"; then
    tail -n 60 "$log" >&2
    echo "run-fuzzers: $target failed" >&2
    status=1
    continue
  fi
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "run-fuzzers: $target ran ${executed:-no} inputs in $((SECONDS - start))s"
  if [ "${executed:-0}" -lt "$runs" ]; then
    echo "run-fuzzers: $target stopped at the time bound before $runs inputs" >&2
    status=1
  fi
done
exit $status

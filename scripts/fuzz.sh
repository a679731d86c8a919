#!/bin/sh
# Runs each libFuzzer target of a fuzz build for a bounded time, starting from
# its seed corpus, and fails on the first crash, leak, sanitizer report or
# timeout of any of them.
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
# The inputs each run adds are kept in BUILD_DIR/fuzz/corpus/<target>, so a
# later run goes on from there; a crashing input is written to
# BUILD_DIR/fuzz/artifacts/. The executions of each target are reported.
set -eu
build=${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
fuzz="$build/fuzz"
status=0
mkdir -p "$fuzz/artifacts"
for target in open journal command_line; do
  corpus="$fuzz/corpus/$target"
  log="$fuzz/fuzz_$target.log"
  mkdir -p "$corpus"
  if "$fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$fuzz/artifacts/${target}-" \
      "$corpus" "$fuzz/seeds/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${runs:-?} executions in ${seconds} s, no failure"
  else
    echo "fuzz_$target FAILED; the last lines of $log:"
    tail -40 "$log"
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# One short run of every bench under bench/ (a few seconds each; no figure is looked at), so that a bench
# that stopped working fails the test command instead of going unseen. A bench fails when it ends with a
# status other than 0, outlives its time limit, or (the C++ ones) reports a benchmark that ended in error.
# They run a few at a time: each has its own X server, ports and folders. Needs the benches built into
# build/ (scripts/build.sh). Prints each bench's seconds; the log of a failed one is printed in full.
set -uo pipefail
cd "$(dirname "$0")/.."
parallel=${ZEPHYRION_BENCH_JOBS:-4}
limit=180
logs=$(mktemp -d "${TMPDIR:-/tmp}/zephyrion-bench-smoke.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# Waits while $parallel benches run.
slot() {
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
}

# Each bench: its name, then its command with the arguments of a short run. The longest start first.
started=$SECONDS
slot; (timeout -k 10 $limit node bench/playback-cpu.js 1 1 >"$logs/playback-cpu.log" 2>&1
  echo "$? $SECONDS" >"$logs/playback-cpu.status") &
slot; (timeout -k 10 $limit node bench/input_latency.js 10 >"$logs/input_latency.log" 2>&1
  echo "$? $SECONDS" >"$logs/input_latency.status") &
slot; (timeout -k 10 $limit node bench/startup.js 1 0.2 first >"$logs/startup.log" 2>&1
  echo "$? $SECONDS" >"$logs/startup.status") &
slot; (timeout -k 10 $limit xvfb-run -a -s "-screen 0 1280x720x24" build/bench_player_first_frame --smoke \
  >"$logs/bench_player_first_frame.log" 2>&1
  echo "$? $SECONDS" >"$logs/bench_player_first_frame.status") &
slot; (timeout -k 10 $limit node bench/kill-loop.js 1 >"$logs/kill-loop.log" 2>&1
  echo "$? $SECONDS" >"$logs/kill-loop.status") &
slot; (timeout -k 10 $limit node bench/load-soak.js 1 >"$logs/load-soak.log" 2>&1
  echo "$? $SECONDS" >"$logs/load-soak.status") &
slot; (timeout -k 10 $limit build/bench_settingsload --smoke --benchmark_min_time=0 >"$logs/bench_settingsload.log" 2>&1
  echo "$? $SECONDS" >"$logs/bench_settingsload.status") &
slot; (timeout -k 10 $limit build/bench_inputmapping --benchmark_min_time=0.01 >"$logs/bench_inputmapping.log" 2>&1
  echo "$? $SECONDS" >"$logs/bench_inputmapping.status") &
wait

failed=()
for status in "$logs"/*.status; do
  name=$(basename "$status" .status)
  read -r code ended <"$status"
  log="$logs/$name.log"
  # The benchmark library reports a benchmark that ended in error and still exits with 0.
  if [ "$code" -eq 0 ] && grep -q "ERROR OCCURRED" "$log"; then code=error; fi
  let "ended -= started"
  if [ "$code" = 0 ]; then
    echo "bench smoke: $name passed (done at $ended s)"
  else
    [ "$code" = 124 ] && code="timed out after $limit s"
    echo "bench smoke: $name FAILED ($code); its output:"
    sed 's/^/  | /' "$log"
    failed+=("$name")
  fi
done
# A bench added to bench/ without a short run here fails too.
for file in bench/*.js bench/bench_*.cpp; do
  name=$(basename "$file")
  name=${name%.*}
  if [ ! -f "$logs/$name.status" ]; then
    echo "bench smoke: $file has no short run in $0"
    failed+=("$name")
  fi
done
let "elapsed = SECONDS - started"
echo "bench smoke: $elapsed s in all"
[ ${#failed[@]} -eq 0 ] || { echo "bench smoke FAILED: ${failed[*]}"; exit 1; }

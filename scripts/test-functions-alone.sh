#!/usr/bin/env bash
# Runs every test function of every C++ test binary on its own (`./tst_x fn`), several at a time, so a
# function that only passes after another one has set something up is found. Expects a built build/ and
# a display (run under xvfb-run, as the test command does). Exits non-zero when any function fails alone.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
home="$PWD/$build/test-home"
export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/runtime"
jobs=$(nproc 2>/dev/null || echo 4)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

list=()
for bin in "$build"/tst_*; do
  [ -x "$bin" ] && [ -f "$bin" ] || continue
  while read -r fn; do
    fn=${fn%"()"}
    [ -n "$fn" ] && list+=("$bin $fn")
  done < <("$bin" -functions 2>/dev/null)
done

run_one() {
  set -- $1
  local log="$LOGS/$(basename "$1").$2.log"
  if timeout 300 "$1" "$2" >"$log" 2>&1; then echo "PASS $(basename "$1") $2"; else echo "FAIL $(basename "$1") $2"; fi
}
export -f run_one
export LOGS="$logs"

results=$(printf '%s\n' "${list[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "{}"')
failed=$(grep '^FAIL' <<<"$results" || true)
echo "$(grep -c '^PASS' <<<"$results") test functions passed alone"
if [ -n "$failed" ]; then
  while read -r _ bin fn; do
    echo "== $bin $fn (alone)"; tail -n 30 "$logs/$bin.$fn.log"
  done <<<"$failed"
  echo "FAILED alone:"; echo "$failed"
  exit 1
fi

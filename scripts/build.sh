#!/usr/bin/env bash
# Configures and builds into build/ (preset "ci" of CMakePresets.json: optimised, with the C and C++
# libraries' run-time checks, warnings as errors): the program, the tests and the benchmarks, or only the
# targets named as arguments (scripts/run-demo.sh builds "zephyrion" alone).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)
cmake --preset ci >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$jobs" "${targets[@]}"

#!/usr/bin/env bash
# Configures and builds the program, the tests and the benchmarks into build/ (preset "ci" of
# CMakePresets.json: optimised, with the C and C++ libraries' run-time checks, warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)
cmake --preset ci >/dev/null
cmake --build build -j"$jobs"

#!/usr/bin/env bash
# Builds everything and runs every test suite: C++ under ctest, the page-side scripts and the end-to-end
# tests, all under Xvfb. Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
bash scripts/build.sh || exit 1

# Tests run as root here; the browser engine refuses that without its sandbox switched off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=xcb
xvfb=(xvfb-run -a -s "-screen 0 1280x720x24")
jobs=$(nproc 2>/dev/null || echo 4)
failed=()

echo "== C++ tests"
"${xvfb[@]}" ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("ctest")

for suite in tests/js testing/demo-server/test; do
  if compgen -G "$suite/**/*.test.js" >/dev/null || compgen -G "$suite/*.test.js" >/dev/null; then
    echo "== $suite"
    if [ -f "$suite/package.json" ]; then (cd "$suite" && npm ci --no-audit --no-fund >/dev/null) || failed+=("$suite npm")
    fi
    node --test "$suite" || failed+=("$suite")
  fi
done

if compgen -G "tests/e2e/*.test.js" >/dev/null; then
  echo "== tests/e2e"
  if [ -f tests/e2e/package.json ]; then (cd tests/e2e && npm ci --no-audit --no-fund >/dev/null) || failed+=("e2e npm")
  fi
  "${xvfb[@]}" node --test --test-concurrency=1 tests/e2e || failed+=("tests/e2e")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."

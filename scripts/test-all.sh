#!/usr/bin/env bash
# Builds everything and runs every test suite: C++ under ctest, the page-side scripts and the end-to-end
# tests, all under Xvfb. Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
# Every program the tree starts must come from what deps.sh installs, or a fresh machine fails later on.
node scripts/check-programs.js || exit 1
bash scripts/build.sh || exit 1

# Tests run as root here; the browser engine refuses that without its sandbox switched off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=xcb
xvfb=(xvfb-run -a -s "-screen 0 1280x720x24")
jobs=$(nproc 2>/dev/null || echo 4)
failed=()

echo "== C++ tests"
"${xvfb[@]}" ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("ctest")

# Every test function must also pass on its own, not only after the ones before it.
echo "== C++ test functions, each alone"
"${xvfb[@]}" bash scripts/test-functions-alone.sh build || failed+=("test functions alone")

# Installs a suite's npm packages when it has any (a lock file pins them).
npm_deps() {
  if [ -f "$1/package-lock.json" ]; then (cd "$1" && npm ci --no-audit --no-fund >/dev/null); fi
}

for suite in scripts/test tests/js testing/demo-server/test; do
  if compgen -G "$suite/*.test.js" >/dev/null; then
    echo "== $suite"
    npm_deps "$suite" || failed+=("$suite npm")
    node --test "$suite" || failed+=("$suite")
  fi
done

# One program at a time: each end-to-end file runs on its own, and its tests run one after another.
if compgen -G "tests/e2e/*.test.js" >/dev/null; then
  echo "== tests/e2e"
  npm_deps tests/e2e || failed+=("e2e npm")
  for f in tests/e2e/*.test.js; do
    "${xvfb[@]}" node --test "$f" || failed+=("$f")
  done
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."

#!/usr/bin/env bash
# Builds everything and runs every test suite: C++ under ctest (also built with sanitizers), the page-side
# scripts and the end-to-end tests, all under Xvfb. Exits non-zero when any suite fails.
#   --unit  only the C++ tests of the ordinary build and the page-side script suites (the edit loop)
#   --e2e   only the end-to-end tests
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
# Every program the tree starts must come from what deps.sh installs, or a fresh machine fails later on.
node scripts/check-programs.js || exit 1
# The JavaScript's faults and layout (ESLint, Prettier): cheap, so before the build.
bash scripts/check-js-style.sh || exit 1
# The C++ sources as .clang-format says (scripts/check-cpp-format.sh --fix formats them).
bash scripts/check-cpp-format.sh || exit 1
bash scripts/build.sh || exit 1

# Tests run as root here; the browser engine refuses that without its sandbox switched off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=xcb
xvfb=(xvfb-run -a -s "-screen 0 1280x720x24")
jobs=$(nproc 2>/dev/null || echo 4)
failed=()

unit=1 e2e=1 sanitizers=1
case "${1:-}" in
  "") ;;
  --unit) e2e=0 sanitizers=0 ;;
  --e2e) unit=0 sanitizers=0 ;;
  *) echo "usage: $0 [--unit | --e2e]" >&2; exit 2 ;;
esac

# Each test function is a ctest test of its own, so every one passes alone and they run in parallel.
if [ "$unit" -eq 1 ]; then
  echo "== C++ tests"
  "${xvfb[@]}" ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("ctest")
fi

# The layer wall at link time (preset "layers"): each layer a shared library that must resolve every
# symbol from itself and the layers below it, so a call into a layer above fails to link.
if [ "$sanitizers" -eq 1 ]; then
  echo "== Layers linked alone"
  { cmake --preset layers >/dev/null && cmake --build --preset layers -j"$jobs" >/dev/null; } || failed+=("layer wall")
fi

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer (preset "dev", its own build
# folder): a leak, an overflow or undefined behaviour fails them. Not those that start the program: its
# browser engine forks from a busy process, and this compiler's sanitizer runtime can deadlock in the
# child (a lock held by another thread at the fork); they run in the ordinary build above.
if [ "$sanitizers" -eq 1 ]; then
  echo "== C++ tests under sanitizers"
  if cmake --preset dev >/dev/null && cmake --build build-asan -j"$jobs"; then
    "${xvfb[@]}" ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE program || failed+=("ctest (sanitizers)")
  else
    failed+=("sanitizer build")
  fi
fi

# Installs a suite's npm packages when it has any (a lock file pins them).
npm_deps() {
  if [ -f "$1/package-lock.json" ]; then (cd "$1" && npm ci --no-audit --no-fund >/dev/null); fi
}

for suite in scripts/test tests/js testing/demo-server/test; do
  if [ "$unit" -eq 1 ] && compgen -G "$suite/*.test.js" >/dev/null; then
    echo "== $suite"
    npm_deps "$suite" || failed+=("$suite npm")
    node --test "$suite" || failed+=("$suite")
  fi
done

# Several end-to-end files at a time: each session has its own X server, home, temporary folder and
# ports. Within a file the tests run one after another. ZEPHYRION_E2E_JOBS overrides how many.
if [ "$e2e" -eq 1 ] && compgen -G "tests/e2e/*.test.js" >/dev/null; then
  echo "== tests/e2e"
  npm_deps tests/e2e || failed+=("e2e npm")
  e2e_jobs=${ZEPHYRION_E2E_JOBS:-$(( jobs / 3 > 2 ? jobs / 3 : 2 ))}
  "${xvfb[@]}" node --test --test-concurrency="$e2e_jobs" tests/e2e/*.test.js || failed+=("tests/e2e")
fi

# One short run of every bench, no figures looked at, so that a bench that stopped working shows here
# (with the end-to-end files: --e2e runs it too).
if [ "$e2e" -eq 1 ]; then
  echo "== bench smoke"
  bash scripts/bench-smoke.sh || failed+=("bench smoke")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."

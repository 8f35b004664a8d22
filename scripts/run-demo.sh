#!/usr/bin/env bash
# Builds Zephyrion and starts it against the demo media server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Only the program: the tests and benches are the test command's to build.
bash scripts/build.sh zephyrion
# The browser engine refuses to run as root with its sandbox on; a normal user keeps the sandbox.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -f testing/demo-server/run-demo.sh ]; then
  ZEPHYRION_BIN="$PWD/build/zephyrion" exec bash testing/demo-server/run-demo.sh "$@"
fi
exec ./build/zephyrion "$@"

#!/usr/bin/env bash
# Builds Zephyrion and starts it against the demo media server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -f testing/demo-server/run-demo.sh ]; then
  exec bash testing/demo-server/run-demo.sh "$PWD/build/zephyrion" "$@"
fi
exec ./build/zephyrion "$@"

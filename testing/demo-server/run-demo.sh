#!/usr/bin/env bash
# Starts the demo media server in the background, runs Zephyrion against it and stops the server
# when the program ends. Arguments go to the program.
#   ZEPHYRION_BIN          the program (default: <repo>/build/zephyrion)
#   ZEPHYRION_DEMO_PORT    the server's port (default 8321)
#   ZEPHYRION_DEMO_CONFIG  the program's data directory (default: <repo>/.cache/demo-config),
#                          unless the arguments hold --config-dir
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
port=${ZEPHYRION_DEMO_PORT:-8321}
bin=${ZEPHYRION_BIN:-$repo/build/zephyrion}

die() { echo "run-demo: $*" >&2; exit 1; }
[ -x "$bin" ] || die "$bin not found; build it with: cmake -S . -B build && cmake --build build -j8"
command -v node >/dev/null || die "node (18 or newer) is needed for the demo server"

server_log=$(mktemp "${TMPDIR:-/tmp}/zephyrion-demo-server.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -f "$server_log"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

node "$here" --port "$port" >"$server_log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$server_log" && break
  kill -0 "$server" 2>/dev/null || { cat "$server_log" >&2; die "the demo server did not start (port $port in use?)"; }
  sleep 0.1
done
grep -q "listening on" "$server_log" || die "the demo server did not answer within 10 s"
url="http://127.0.0.1:$port/web/index.html"
echo "run-demo: demo server on http://127.0.0.1:$port (web client $url)"

args=()
case " $* " in
  *" --config-dir "*) ;;
  *)
    config=${ZEPHYRION_DEMO_CONFIG:-$repo/.cache/demo-config}
    node "$here/lib/program-config.js" "$config" "$url" || die "cannot prepare $config"
    args+=(--config-dir "$config")
    ;;
esac

# The browser engine refuses to run as root with its sandbox on.
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

runner=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || die "no display, and xvfb-run is not installed"
  echo "run-demo: no display; running under Xvfb"
  export QT_QPA_PLATFORM=xcb
  runner=(xvfb-run -a -s "-screen 0 1280x720x24")
fi

"${runner[@]}" "$bin" "${args[@]}" "$@"
status=$?
exit $status

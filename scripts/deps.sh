#!/usr/bin/env bash
# Makes sure the Debian packages that the build, the tests, the benches and the demo need are present. As
# root it installs what is missing; otherwise it prints the one install line to run and fails.
#   --list   prints the packages and does nothing else (scripts/check-programs.js holds the tree to it)
set -euo pipefail

packages=(cmake g++ make pkg-config
  qt6-base-dev qt6-declarative-dev libqt6opengl6-dev qt6-webengine-dev qt6-webchannel-dev
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtqml qml6-module-qtqml-workerscript
  qml6-module-qtwebengine qml6-module-qtwebchannel qml6-module-qt-labs-platform
  libmpv-dev xvfb xauth libgl1-mesa-dri libegl-mesa0 libglx-mesa0 fontconfig fonts-dejavu-core
  ffmpeg imagemagick xdotool openssl libbenchmark-dev libx11-dev
  openbox wmctrl x11-utils x11-xserver-utils mpv clang-format git)
# Node.js and npm: Debian's, unless a node of its own is already on the PATH.
node_packages=(nodejs npm)

if [ "${1:-}" = --list ]; then
  echo "${packages[@]}" "${node_packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian; only ask for Debian's when there is none at all.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=("${node_packages[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

# Everything runs on Debian 12's Node.js, 18; an older node first on the PATH would fail in the tests.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 18 ]; then
  echo "node $(node --version 2>/dev/null) at $(command -v node) is older than 18 (Debian 12's): put a newer" \
    "one first on the PATH, or remove it so that Debian's nodejs is installed" >&2
  exit 1
fi

if [ ! -w /dev/shm ]; then
  echo "warning: /dev/shm is not writable; the browser engine needs it" >&2
fi

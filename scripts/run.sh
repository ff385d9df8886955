#!/usr/bin/env bash
# Installs what is missing, builds Release and starts Quorvantis2 in a working folder
# (./work by default, or the first argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build-release"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
workdir=${1:-"$PWD/work"}
mkdir -p "$workdir"
program="$build/runtime/Quorvantis2"
cd "$workdir"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$program"
fi
exec "$program"

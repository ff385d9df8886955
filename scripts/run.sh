#!/usr/bin/env bash
# Installs what is missing, builds Release and starts Quorvantis2 in a working folder
# (./work by default, or the first argument). With QX_PROGRAM set to a program already built, that
# one starts and nothing is installed or built (the end-to-end test runs its own build so). QX_JOBS
# sets the job count of the build (all cores by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${QX_PROGRAM:-}
if [ -z "$program" ]; then
  bash "$root/scripts/install-deps.sh"
  build="$root/build-release"
  export CCACHE_BASEDIR="$root"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF
  cmake --build "$build" -j "${QX_JOBS:-$(nproc)}"
  program="$build/program/Quorvantis2"
fi
workdir=${1:-"$PWD/work"}
mkdir -p "$workdir"
cd "$workdir"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are empty): Quorvantis2 starts under xvfb-run," \
       "its window will be invisible" >&2
  exec xvfb-run -a "$program"
fi
exec "$program"

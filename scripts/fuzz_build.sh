#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz/. Usage: scripts/fuzz_build.sh JOBS [cmake build targets...] (none: every fuzz
# target and the seed generator). Several callers may start at once: one builds at a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$1
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(qx_fuzz_all)
build="$root/build-fuzz"
mkdir -p "$build"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
exec 9>"$build/.build-lock"
flock 9
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O1 -g1 -gz" -DCMAKE_C_FLAGS="-O1 -g1 -gz" \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -gz" -DCMAKE_C_FLAGS_DEBUG="-g1 -gz" -DQX_FUZZ=ON -DQX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs one of them for a while.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a name of fuzz/<name>_fuzz.cpp (cells, journal, ...). The corpus lives in
# build-fuzz/corpus/TARGET, seeded by the system's own writers (qx_fuzz_seeds) and fuzz/regress/TARGET;
# findings are written to build-fuzz/findings/TARGET. Installs clang when it is missing (the CI
# build does not need it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "$root/fuzz/${target}_fuzz.cpp" ]; then
  echo "no fuzz target \"$target\" (fuzz/${target}_fuzz.cpp)" >&2
  exit 2
fi

bash "$root/scripts/install-deps.sh"
fuzz_pkgs=(clang libclang-rt-14-dev)
missing=()
for pkg in "${fuzz_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

build="$root/build-fuzz"
mkdir -p "$build"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# Several targets may be started at once: one builds at a time.
exec 9>"$build/.build-lock"
flock 9
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" -DQX_FUZZ=ON -DQX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QX_FUZZ_JOBS:-8}" --target "fuzz_$target" qx_fuzz_seeds
flock -u 9
exec 9>&-

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
corpus="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings"
seeds="$build/seeds.$target"
"$build/fuzz/qx_fuzz_seeds" "$seeds"
inputs=("$corpus" "$seeds/$target")
[ -d "$root/fuzz/regress/$target" ] && inputs+=("$root/fuzz/regress/$target")

cd "$findings"
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
  -max_len=16384 -print_final_stats=1 -artifact_prefix="$findings/" "$@" "${inputs[@]}"

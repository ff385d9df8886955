#!/usr/bin/env bash
# Runs every power-cut and injected-fault test (every test whose name holds "PowerCut": the stores,
# the personal and the enterprise service, the blob store, the registry) at every sync point (and
# every fault position) with eight states per cut, instead of the share the normal test run draws
# (a new sample each run, its seed printed as "power cut sample: seed N"; QX_POWER_CUT_SAMPLE=N draws
# it again). Builds the sanitizer build first when it is missing.
# Usage: scripts/power_cut.sh [build folder] [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-test}"
shift || true
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" -DQX_SANITIZE=ON -DQX_TESTS=ON -DQX_WERROR=ON
fi
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
cmake --build "$build" -j "$jobs"
export QX_POWER_CUT_ALL=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0
log="$build/power_cut.log"
start=$(date +%s)
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 3600 -R 'PowerCut' -V "$@") >"$log" 2>&1 || status=$?
# The figures each test prints (sync points, cuts, states; fault positions), then the verdicts.
grep -E '^[0-9]+: (power cut|faults):|Test +#[0-9]+:|tests passed|FAILED|Failure' "$log" || true
echo "power-cut run: $(( $(date +%s) - start )) s, full output in $log"
exit "$status"

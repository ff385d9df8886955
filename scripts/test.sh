#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test (twice), then builds the
# Release build with its tests and runs them once; then builds the fuzz targets with clang and runs
# them over their inputs; then builds the stress tests and the tests of the other multi-threaded code
# with ThreadSanitizer and runs them. Each stage's build folder is removed once the stage has passed
# (QX_KEEP_BUILDS=1 keeps them), so that the run needs the disk of its largest stage, not of all four;
# the sanitizer builds carry line tables only (all a report's stack needs), compressed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build-test"
jobs=${QX_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
debug_flags="-O1 -g1 -gz"
# A Debug build's own flags would add a plain -g after these, which means full debug information.
debug_level="-g1 -gz"
# Removes a stage's build folder after it has passed, unless the caller keeps them.
drop_build() {
  [ "${QX_KEEP_BUILDS:-0}" = 1 ] || rm -rf "$1"
}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$debug_flags" -DCMAKE_C_FLAGS="$debug_flags" \
  -DCMAKE_CXX_FLAGS_DEBUG="$debug_level" -DCMAKE_C_FLAGS_DEBUG="$debug_level" -DQX_SANITIZE=ON -DQX_TESTS=ON -DQX_WERROR=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only Qt's and fontconfig's own allocations are suppressed.
export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
# Once more without the pool of small cells: the leak checker sees only blocks of the general heap.
(cd "$build" && QX_CELL_POOL=0 ctest --output-on-failure -j "$jobs" --timeout 600)
drop_build "$build"

# Once in a Release build (-O3, no sanitizers): faults of lifetime and order that -O1 under the
# sanitizers hides, such as a table whose std::initializer_list members outlive their arrays or a
# read of an uninitialised value, show only at full optimisation.
release="$root/build-release"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=ON -DQX_WERROR=ON
cmake --build "$release" -j "$jobs"
(cd "$release" && ctest --output-on-failure -j "$jobs" --timeout 600)
drop_build "$release"

# clang's checks, which g++ has not all of: the fuzz targets built with clang run over their seeds
# and regression inputs (build-fuzz).
bash "$root/scripts/fuzz_check.sh"
drop_build "$root/build-fuzz"

# ThreadSanitizer: the stress test program, and the tests of the registry's flusher, the pool of
# small cells and blobs handed between threads, the personal service's sessions, the metadata's
# background save, the job manager's threads, the client transport's posts from other threads,
# the transaction engine's concurrent sessions (with the data engine's per-thread recycled blocks),
# the trash of deleted objects shared by sessions on several threads and the script tests, whose
# values come from slabs that any thread may give blocks back to.
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$debug_flags" -DCMAKE_C_FLAGS="$debug_flags" \
  -DCMAKE_CXX_FLAGS_DEBUG="$debug_level" -DCMAKE_C_FLAGS_DEBUG="$debug_level" -DQX_TSAN=ON -DQX_TESTS=ON
cmake --build "$tsan" -j "$jobs" --target qx_storage_stress_tests qx_foundation_tests qx_storage_tests \
  qx_metaedit_tests qx_jobman_tests qx_runtime_tests qx_model_tests qx_script_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$tsan/storage/qx_storage_stress_tests"
"$tsan/foundation/qx_foundation_tests" --gtest_filter='Registry*:CellPool*:Blob*'
"$tsan/storage/qx_storage_tests" --gtest_filter='PersonalService*:-*Crash*:*PowerCut*'
"$tsan/metaedit/qx_metaedit_tests" --gtest_filter='ModelStartup*:Alteration*'
"$tsan/jobman/qx_jobman_tests"
QT_QPA_PLATFORM=offscreen "$tsan/runtime/qx_runtime_tests" --gtest_filter='ClientTransports*:RemoteLogin*'
"$tsan/model/qx_model_tests" --gtest_filter='TransactionEngineThreads*:TrashTest.SessionsOnSeveralThreads*'
"$tsan/script/qx_script_tests"
drop_build "$tsan"

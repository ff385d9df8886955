#!/usr/bin/env bash
# The clang stage of the test run: builds every fuzz target with clang and libFuzzer
# (AddressSanitizer, UndefinedBehaviorSanitizer) and runs each over its seeds and regression inputs,
# then a short mutation with a fixed seed, so that what only clang's checks see fails the run.
#   scripts/fuzz_check.sh            QX_FUZZ_JOBS: build and run jobs (all cores);
#                                    QX_FUZZ_CHECK_MUTATIONS: mutated inputs a target (200).
# A failing target's output is printed; all of it stays in build-fuzz/check/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QX_FUZZ_JOBS:-${QX_JOBS:-$(nproc)}}
mutations=${QX_FUZZ_CHECK_MUTATIONS:-200}
bash "$root/scripts/fuzz_build.sh" "$jobs"
build="$root/build-fuzz"
work="$build/check"
rm -rf "$work"
mkdir -p "$work/new" "$work/findings"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/qxfuzz.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export TMPDIR="$scratch"
fi
"$build/fuzz/qx_fuzz_seeds" "$work/seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0
export QT_QPA_PLATFORM=offscreen
export root build work mutations

# One target: every seed and regression input first, then the mutations (new inputs go to a folder
# of their own, never into the sources); the exit status is the target's.
check_one() {
  local target=$1
  local inputs=("$work/new/$target" "$work/seeds/$target")
  mkdir -p "$work/new/$target" "$work/seeds/$target"
  [ -d "$root/fuzz/regress/$target" ] && inputs+=("$root/fuzz/regress/$target")
  local count max_len
  count=$(find "${inputs[@]}" -type f | wc -l)
  max_len=$(find "${inputs[@]}" -type f -printf '%s\n' | sort -n | tail -n 1)
  max_len=$(( ${max_len:-0} > 16384 ? ${max_len:-0} : 16384 ))
  local start=$SECONDS status=0
  "$build/fuzz/fuzz_$target" -runs=$(( count + mutations )) -seed=1 -timeout=20 -rss_limit_mb=2048 \
    -max_len="$max_len" -artifact_prefix="$work/findings/$target-" "${inputs[@]}" \
    >"$work/$target.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz check $target: FAILED ($status) after $(( SECONDS - start )) s"
    tail -n 60 "$work/$target.log"
  else
    echo "fuzz check $target: $count inputs and $mutations mutations in $(( SECONDS - start )) s"
  fi
  return "$status"
}
export -f check_one

start=$SECONDS
status=0
xargs -P "$jobs" -I{} bash -c 'check_one "$1"' _ {} <"$build/fuzz/targets.txt" || status=$?
echo "fuzz check: $(( SECONDS - start )) s"
exit "$status"

#!/usr/bin/env bash
# Long runs of the fuzz targets, a few at a time, each through scripts/fuzz.sh (its corpus, seeds,
# regression inputs and findings folder), with each run's figures collected:
#   scripts/fuzz_long.sh SECONDS [TARGET...]     every target of build-fuzz/fuzz/targets.txt when
#                                                 none is named
#   QX_FUZZ_PARALLEL: targets run at once (4).
# A run's log stays in build-fuzz/long/TARGET.log; build-fuzz/long/summary.txt gets one line per run:
# the target, its wall seconds, its CPU seconds (user + system), its executions and its findings
# (files in build-fuzz/findings/TARGET). The exit status is 1 when any run found something or failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
parallel=${QX_FUZZ_PARALLEL:-4}
build="$root/build-fuzz"
# Built once here, so that the runs do not wait for each other's builds.
bash "$root/scripts/fuzz_build.sh" "${QX_FUZZ_JOBS:-$parallel}"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets <"$build/fuzz/targets.txt"
long="$build/long"
mkdir -p "$long"
export root build long seconds

run_one() {
  local target=$1 status=0
  local findings="$build/findings/$target"
  mkdir -p "$findings"
  local before
  before=$(find "$findings" -maxdepth 1 -type f | wc -l)
  /usr/bin/time -f "%e %U %S" -o "$long/$target.time" \
    bash "$root/scripts/fuzz.sh" "$target" "$seconds" >"$long/$target.log" 2>&1 || status=$?
  local wall user sys execs after
  # The last line: a failing run's file starts with a line of its own.
  read -r wall user sys < <(tail -n 1 "$long/$target.time")
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$long/$target.log" | tail -n 1 | grep -o '[0-9]*$' || true)
  after=$(find "$findings" -maxdepth 1 -type f | wc -l)
  printf '%s wall %.0f s, CPU %.0f s, %s executions, %d findings, exit %d\n' "$target" "$wall" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "${execs:-?}" $((after - before)) "$status" | tee -a "$long/summary.txt"
  [ "$status" -eq 0 ] && [ $((after - before)) -eq 0 ]
}
export -f run_one

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$1"' _ {} || status=1
exit "$status"

#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs one of them for a while.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a name of fuzz/<name>_fuzz.cpp (cells, journal, ...). The corpus lives in
# build-fuzz/corpus/TARGET, seeded by the system's own writers (qx_fuzz_seeds) and fuzz/regress/TARGET;
# findings are written to build-fuzz/findings/TARGET. Inputs may be as long as the longest seed; the
# target's scratch files live on /dev/shm when there is one. Installs what is missing (clang too).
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
build="$root/build-fuzz"
bash "$root/scripts/fuzz_build.sh" "${QX_FUZZ_JOBS:-8}" "fuzz_$target" qx_fuzz_seeds

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# What the libraries under Qt keep for the process's life is no finding (the targets that draw).
export LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0
export QT_QPA_PLATFORM=offscreen
# The targets' scratch files (stores, journals, banks) go to a memory file system where there is
# one: the file-heavy targets run many times faster there.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/qxfuzz.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export TMPDIR="$scratch"
fi
corpus="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings"
seeds="$build/seeds.$target"
"$build/fuzz/qx_fuzz_seeds" "$seeds"
inputs=("$corpus" "$seeds/$target")
[ -d "$root/fuzz/regress/$target" ] && inputs+=("$root/fuzz/regress/$target")
# Inputs as long as the longest seed, so that every seed is mutated whole (16 KB at least).
max_len=$(find "${inputs[@]}" -type f -printf '%s\n' | sort -n | tail -n 1)
max_len=$(( ${max_len:-0} > 16384 ? ${max_len:-0} : 16384 ))

cd "$findings"
# An input may take as long as the CI replay allows one (20 s): the long regression seeds take seconds.
"$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=1024 \
  -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/" "$@" "${inputs[@]}"

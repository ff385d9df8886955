#!/usr/bin/env bash
# The program from end to end: Quorvantis2 starts in a fresh working folder, shows its main window,
# makes its plug-ins, starts the application once, and ends when the main window closes, with the
# units finished in the reverse order of their start. A second instance of the same application
# name ends at once, saying so on standard error and in the log; with an empty name two instances
# run side by side.
#
# Usage: program_test.sh <Quorvantis2> <picture folder>
set -u
program=$1
pictures=$2
mkdir -p "$pictures"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A working folder whose configuration names the application.
folder() {
  local dir="$work/$1"
  mkdir -p "$dir"
  printf '[common]\nappname=%s\n' "$2" >"$dir/config.ini"
  echo "$dir"
}

# Waits up to 60 s for a line in a file.
wait_for() {
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# --- one run, closed through its main window ---
dir=$(folder one "qxtest$$")
(cd "$dir" && QX_TRACE_UNITS=1 QX_TEST_AUTOCLOSE="$pictures/main_window.png" timeout 120 "$program") \
  >"$work/one.out" 2>&1
code=$?
cat "$work/one.out"
[ "$code" -eq 0 ] || fail "the program ended with $code"
grep -q "^plug-ins made: " "$work/one.out" || fail "no plug-ins made"
[ "$(grep -c '^application started$' "$work/one.out")" -eq 1 ] || fail "not started exactly once"
grep -q "^main window shown: yes$" "$work/one.out" || fail "the main window did not show"
[ -s "$pictures/main_window.png" ] || fail "no picture of the main window"
started=$(sed -n 's/^unit started: //p' "$work/one.out")
finished=$(sed -n 's/^unit finished: //p' "$work/one.out")
[ -n "$started" ] || fail "no unit started"
[ "$finished" = "$(tac <<<"$started")" ] || fail "units did not finish in reverse order"
grep -q "^unit started: ApplicationSignals$" "$work/one.out" || fail "no ApplicationSignals unit"
grep -q "^unit started: QXDock$" "$work/one.out" || fail "no dock manager unit"
grep -q "^unit started: omRefValSelector$" "$work/one.out" || fail "no reference-value selector unit"
grep -q "Приложение запущено" "$dir"/*.log 2>/dev/null || echo "note: the start is not in a log file"

# --- a second instance of the same name ends at once ---
dir=$(folder two "qxtest2$$")
(cd "$dir" && exec "$program") >"$work/first.out" 2>&1 &
pids+=($!)
wait_for "$work/first.out" "^plug-ins made: " || fail "the first instance did not come up"
(cd "$dir" && timeout 60 "$program") >"$work/second.out" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "the second instance ended with $code"
grep -q "plug-ins made" "$work/second.out" && fail "the second instance made its application"
grep -qF 'Программа уже запущена (имя приложения "qxtest2'"$$"'")' "$work/second.out" ||
  fail "the second instance did not say that the program runs already"
grep -qF "Программа уже запущена" "$dir/Quorvantis2.log" || fail "the log does not say that the program runs already"
kill "${pids[0]}" 2>/dev/null
wait "${pids[0]}" 2>/dev/null
pids=()

# --- with an empty name the check is skipped ---
dir=$(folder three "")
(cd "$dir" && exec "$program") >"$work/third.out" 2>&1 &
pids+=($!)
wait_for "$work/third.out" "^plug-ins made: " || fail "the first nameless instance did not come up"
dir2=$(folder four "")
(cd "$dir2" && QX_TEST_AUTOCLOSE="$work/four.png" timeout 120 "$program") >"$work/fourth.out" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "the second nameless instance ended with $code"
grep -q "^application started$" "$work/fourth.out" || fail "the second nameless instance did not run"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "program test passed"

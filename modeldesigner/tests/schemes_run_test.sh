#!/usr/bin/env bash
# The schemes window on a real X server with a real window manager (openbox): scripts/run.sh starts
# the program on a fresh folder and xdotool types. After the designer's login Ctrl+Alt+S opens
# "Метасхемы" on a new scheme; a scheme that add_scheme put into the folder's store between two
# starts opens in the next window and shows, and opens there again after a restart; a user's login
# gets nothing from the shortcut. The program's witness (QX_TEST_WITNESS) tells what shows.
#
# Usage: schemes_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <add_scheme> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
add_user=$3
add_scheme=$4
begin_run "$2" "$5"
folder="$work/fresh"

start_wm || fail "openbox did not start"

# --- a new scheme on a fresh folder ---
designer_schemes designer
wait_lines "$out" 'window "Метасхема: Новая схема" elements 0' 1 || fail "no schemes window on a new scheme"
end_designer designer
cat "$out"

# --- a scheme put into the store opens and shows ---
(cd "$folder" && QT_QPA_PLATFORM=offscreen "$add_scheme" "Склад.qxs") >"$work/scheme.out" 2>&1 ||
  { cat "$work/scheme.out"; fail "the scheme could not be put into the store"; }
designer_schemes stored
wait_lines "$out" 'window "Метасхема: Склад.qxs" elements 5' 1 || fail "the stored scheme did not open"
end_designer stored
cat "$out"

# --- and again after a restart ---
designer_schemes again
wait_lines "$out" 'window "Метасхема: Склад.qxs" elements 5' 1 || fail "the scheme did not reopen after a restart"
end_designer again
cat "$out"

# --- a user's login gets nothing from the shortcut ---
add_store_user
start user
login kladovshik Pw12345
wait_lines "$out" "witness: desktop \"Рабочий стол \"Склад\"\"" 1 || fail "no user desktop"
click 500 400
xdotool key ctrl+alt+s
sleep 3
grep -qF 'window "Метасхем' "$out" && fail "the user got the schemes window"
exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no exit question"
click 469 420
wait_end || fail "Yes to the exit question did not end the program cleanly"
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "schemes end to end: passed"

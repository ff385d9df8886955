#!/usr/bin/env bash
# Logging in as a new user would, on a real X server: scripts/run.sh starts the program on a fresh
# folder and xdotool types and clicks. "designer" typed into the login dialog brings the designer's
# desktop with Exit and Log-out on the tool bar; Log-out returns to the dialog and Cancel ends the
# program. A user added to the store then logs in with Login\LocalLogin and gets its one desktop;
# No to the exit question (asked through Ctrl+Q) keeps the window, Yes (asked through the tool bar)
# ends the program. The program's witness
# (QX_TEST_WITNESS) tells what shows and pictures each step.
#
# Usage: login_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen.
set -u
# shellcheck source=program_run_lib.sh
source "$(dirname "$0")/program_run_lib.sh"
run=$1
add_user=$3
begin_run "$2" "$4"
folder="$work/fresh"

# --- the designer on a fresh folder ---
start designer
login designer ""
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop with its tools"
designer_logout_tool
wait_lines "$out" "witness: dialog TLoginDialog" 2 || fail "log-out did not bring the dialog back"
click 594 431
wait_end || fail "Cancel did not end the program cleanly"
cat "$out"

# --- a user of the store, logging in locally onto its one desktop ---
add_store_user
start user
login kladovshik Pw12345
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"
wait_lines "$out" "$desktop" 1 || fail "no user desktop with its tools"
# Ctrl+Q with no control focused asks too.
click 500 400
xdotool key ctrl+q
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no exit question from Ctrl+Q"
click 553 420
wait_lines "$out" "$desktop" 2 || fail "No to the exit question did not keep the desktop"
exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 2 || fail "no second exit question"
click 469 420
wait_end || fail "Yes to the exit question did not end the program cleanly"
cat "$out"
grep -F "witness: desktop" "$work/designer.out" | grep -qv "конструктора" && fail "the designer saw another desktop"
grep -qF "Рабочий стол конструктора" "$work/user.out" && fail "the user saw the designer's desktop"

[ "$failures" -eq 0 ] || exit 1
echo "login end to end: passed"

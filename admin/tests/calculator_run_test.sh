#!/usr/bin/env bash
# The calculator and the window list in a user's session of the real program on a real X server
# with a window manager (openbox), driven by xdotool keys and mouse only, over field_program_store's
# store (a desktop "Фирмы" whose field shows "220"). The user, editing the field, opens the
# calculator with Ctrl+Alt+C: its expression takes the keys at once. Ctrl+Alt+0 lists the open
# windows with the calculator first; back in the field, Ctrl+Tab with Ctrl released brings the
# calculator forward again with its expression; Ctrl+Enter puts the result into the field that had
# the focus. The witness (QX_TEST_WITNESS) tells the focused edit's text and the open menu's selected
# item, and pictures each step.
#
# Usage: calculator_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the field's middle at
# 120,191, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

make_store QX_FIELD_STORE

desktop_user_after_designer Фирмы
user_at_desktop user Фирмы
wait_lines "$out" "$desktop edit \"220\"" 1 || fail "the field does not show 220 focused"
# --- the calculator takes the keys ---
xdotool key ctrl+alt+c
sleep 1
xdotool type --delay 200 "84/2"
wait_lines "$out" "$desktop edit \"84/2\"" 1 || fail "the calculator's expression did not take the keys"

# --- the window list: the calculator in front ---
xdotool key ctrl+alt+0
wait_lines "$out" "$desktop edit \"84/2\" entities 2 grid row 1 [Ромашка] grid columns [\"Название\"] menu [" 1 || fail "Ctrl+Alt+0 showed no menu"
xdotool key Escape
wait_lines "$out" "$desktop edit \"84/2\" entities 2 grid row 1 [Ромашка] grid columns [\"Название\"] field" 2 || fail "Escape did not close the menu"

# --- back in the field, Ctrl+Tab with Ctrl released brings the calculator forward again ---
fields=$(grep -cF "$desktop edit \"220\"" "$out")
click 120 191
wait_lines "$out" "$desktop edit \"220\"" $((fields + 1)) || fail "the click did not put the focus back into the field"
sums=$(grep -cF "$desktop edit \"84/2\"" "$out")
xdotool keydown ctrl key Tab
sleep 0.5
xdotool keyup ctrl
wait_lines "$out" "$desktop edit \"84/2\"" $((sums + 1)) || fail "Ctrl+Tab from the field did not bring the calculator back"

# --- Ok puts the result into the field ---
xdotool key ctrl+Return
wait_lines "$out" "$desktop edit \"42\"" 1 || fail "the result did not reach the field"
exit_through exit_tool 1 user

[ "$failures" -eq 0 ] || exit 1
echo "desktop tools end to end: passed"

#!/usr/bin/env bash
# The script column and the multi-field column in the real program on a real X server with a
# window manager (openbox), driven by xdotool mouse and keys only, over a real store and through a
# restart. fields_program_store makes the designer's side (50 goods and a desktop "Склад" whose
# grid has a script column, "№ " and the good's name computed on the server half, and a
# multi-field column of the price, zero hidden, over the name), saved as the designer's publishing
# would; add_local_user gives the user that desktop. The user logs in: the grid's first row shows
# "№ Товар 01" and "10,00" over "Товар 01"; a click into the grid and End take it to the 50th good,
# whose zero price is blank; the user ends the program; started again, the grid shows both columns
# again. The program's witness (QX_TEST_WITNESS) tells the desktop's grid with its current row.
#
# Usage: fields_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <fields_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the grid's rows at
# 200,150, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIELDS_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools entities 1"
first_row="$desktop grid row 1 [№ Товар 01|10,00/Товар 01]"

# --- the program's first start, the user ---
start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
add_store_user

# --- the user's work ---
start user
login kladovshik Pw12345
wait_lines "$out" "$first_row" 1 || fail "the grid's first row does not show the script's value and the two values"
click 200 150
xdotool key End
wait_lines "$out" "$desktop grid row 50 [№ Товар 50|/Товар 50]" 1 || fail "the 50th good's row with its zero price blank is not shown"
exit_through exit_tool 1 user

# --- started again ---
start again
login kladovshik Pw12345
wait_lines "$out" "$desktop grid row " 1 || fail "no grid after the restart"
grep -F "$desktop grid row " "$out" | tail -1 | grep -qE '\[№ Товар [0-9]{2}\|[0-9 ]*(,00)?/Товар [0-9]{2}\]' ||
  fail "after the restart the grid does not show both columns"
exit_through exit_tool 1 again

[ "$failures" -eq 0 ] || exit 1
echo "fields program end to end: passed"

#!/usr/bin/env bash
# The Gantt tree in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. The designer's side (the
# tasks' model with start, end and check dates, three tasks, the user's desktop "Склад" with a list
# of the tasks and the Gantt tree placed by "PlaceGantTreeAction", its band and its current date on
# the check date) is made by gantt_program_store; the program's first start makes its registry,
# add_local_user gives the user that desktop. The user logs in: the chart shows three rows and the
# first task's check date 14.01.2008; the user drags the current-date bar a week to the right
# (the check date becomes 21.01.2008) and ends the program; started again, the first task's bar stands at 21.01.2008, and the store,
# read by gantt_program_store, holds it. The program's witness (QX_TEST_WITNESS) tells the
# desktop's Gantt trees with their rows and dates and pictures each step.
#
# Usage: gantt_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <gantt_program_store> <picture folder>
# The places are those of the program's windows on a 1024x768 screen: the chart at weeks, 22
# pixels a week, the 14th of January at x 386.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"
store() { QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_GANTT_STORE="$folder" "$store_tool" --gtest_filter="$1" >"$work/$2.out" 2>&1; }
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"

# --- the designer's side, the program's first start, the user ---
store 'MakeGanttProgramStore.*' make || { cat "$work/make.out"; fail "the store was not made"; exit 1; }
start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
add_store_user

# --- the user's work ---
start user
login kladovshik Pw12345
wait_lines "$out" "$desktop gantt rows 3 date 14.01.2008" 1 || fail "no chart of three tasks at the first task's check date"
# The bar taken at the 14th and let go a week and a pixel on, in small steps as a hand moves it.
xdotool mousemove 386 250 mousedown 1
for x in 390 395 400 405 409; do
  xdotool mousemove "$x" 250
  sleep 0.1
done
xdotool mouseup 1
wait_lines "$out" "$desktop gantt rows 3 date 21.01.2008" 1 || fail "the dragged bar does not stand at the 21st"
exit_through exit_tool 1 user

# --- started again ---
start again
login kladovshik Pw12345
wait_lines "$out" "$desktop gantt rows 3 date 21.01.2008" 1 || fail "the first task's moved date is not shown after the restart"
exit_through exit_tool 1 again

store 'ReadGanttProgramStore.*' read || fail "the store could not be read"
cat "$work/read.out"
grep -qxF "check: Проект 21.1.2008" "$work/read.out" || fail "the first task's check date is not the 21st"
grep -qxF "check: Сборка 1.2.2008" "$work/read.out" || fail "the second task's check date changed"
grep -qxF "check: Сдача 10.2.2008" "$work/read.out" || fail "the third task's check date changed"

[ "$failures" -eq 0 ] || exit 1
echo "gantt program end to end: passed"

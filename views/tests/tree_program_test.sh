#!/usr/bin/env bash
# The data tree in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. The designer's side (the
# model of warehouses and goods, the good's card, the user's desktop with the tree placed by
# "PlaceTreeAction") is made by tree_program_store, as the program's designer cannot do it yet;
# the program's first start makes its registry, add_local_user gives the user that desktop. The
# user logs in, expands the label and both warehouses, selects a good (the field below the tree
# shows it), deletes it (Delete, Yes), creates one under the other warehouse (Insert, its name on
# the card, Tab to OK, Return) and ends the program; started again, the tree shows what was done, and the store,
# read by tree_program_store, holds it. Each step is pictured (scrot) into the picture folder.
#
# Usage: tree_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <tree_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the tree's rows are
# 24 pixels high from y 112, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"
shot() { sleep 0.6; scrot -o "$pictures/$1.png"; }
row() { echo $((112 + 24 * $1)); }
# A click on the tree's row, then a key.
on_row() {
  click 150 "$(row "$1")"
  [ -n "${2:-}" ] && xdotool key "$2" && sleep 0.6
  return 0
}
store() { QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_TREE_STORE="$folder" "$store_tool" --gtest_filter="$1" >"$work/$2.out" 2>&1; }

# --- the designer's side, the program's first start, the user ---
store 'MakeTreeProgramStore.*' make || { cat "$work/make.out"; fail "the store was not made"; exit 1; }
start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
add_store_user
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"

# --- the user's work ---
start user
login kladovshik Pw12345
wait_lines "$out" "$desktop" 1 || fail "no user desktop with its tools"
shot 01-desktop
on_row 0 Right  # Все склады: Север, Юг
on_row 1 Right  # Север: Гвозди, Доски
on_row 4 Right  # Юг: Краска
on_row 3        # Доски
shot 02-expanded-selected
xdotool key Delete
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no question before the delete"
shot 03-delete-question
click 469 420
wait_lines "$out" "$desktop" 2 || fail "the desktop did not come back after the delete"
shot 04-deleted
on_row 3 Insert  # Юг, now below Гвозди: the card opens over a new good, its name field focused
sleep 3
# Letters outside the keyboard map are typed one at a time and slowly: xdotool maps each onto a
# spare key for the keystroke, and a program that reads the key after the mapping changed again
# would see another letter or none.
for letter in Л а к; do xdotool type --delay 400 "$letter"; sleep 0.4; done
shot 05-card
xdotool key Tab Return  # to the card's OK, pressed
sleep 3
shot 06-created
exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 2 || fail "no exit question"
click 469 420
wait_end || fail "Yes to the exit question did not end the program cleanly"
cat "$out"

# --- started again ---
start again
login kladovshik Pw12345
wait_lines "$out" "$desktop" 1 || fail "no user desktop after the restart"
on_row 0 Right
on_row 1 Right  # Север: Гвозди
on_row 3 Right  # Юг: Краска, Лак
shot 07-after-restart
exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no exit question after the restart"
click 469 420
wait_end || fail "the program did not end cleanly after the restart"
cat "$out"

store 'ReadTreeProgramStore.*' read || fail "the store could not be read"
cat "$work/read.out"
grep -qxF "store: Север: Гвозди" "$work/read.out" || fail "Север does not hold Гвозди alone"
grep -qxF "store: Юг: Краска, Лак" "$work/read.out" || fail "Юг does not hold Краска and Лак"
grep -qxF "goods: Гвозди, Краска, Лак" "$work/read.out" || fail "the store's goods are not Гвозди, Краска, Лак"

[ "$failures" -eq 0 ] || exit 1
echo "tree program end to end: passed"

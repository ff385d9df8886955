#!/usr/bin/env bash
# An attribute's functional chosen through the class constructor on a real X server with a real
# window manager (openbox): scripts/run.sh starts the program on a fresh folder and xdotool clicks
# and types. The designer makes a class with a number attribute, opens the attribute's functional
# by the field's button, picks the assignment in the functional page's combo, sees its parameter
# row and keeps the choice with Ok; opened again, the page shows it; started again, the load warns
# of nothing and the page opens with the assignment and its parameter. The program's witness (QX_TEST_WITNESS) tells what shows and where.
#
# Usage: functional_run_test.sh <run.sh> <Quorvantis2> <picture folder>
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=constructor_run_lib.sh
source "$(dirname "$0")/constructor_run_lib.sh"
begin_constructor_run "$@"

page='dialog TQXPropHostDialog "Функционал атрибута "Код""'
# The functional page of "Код" opened by its field's button.
open_page() {
  local pages
  pages=$(grep -cF "$page" "$out")
  wait_lines "$out" ' func "Код" ' 1 || { fail "$1: no functional button of \"Код\""; return 1; }
  click $(point_of ' func "Код"')
  wait_lines "$out" "$page" $((pages + 1)) || { fail "$1: the button opened no functional page"; return 1; }
}
# The page shows the assignment with its one parameter row "=".
check_assignment() {
  wait_lines "$out" '[tree ["="' 1 || { fail "$1: no parameter row"; return 1; }
  grep -F "$page" "$out" | tail -1 | grep -qE '\[edit "Присвоение" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+ \[edit "Присвоение" [0-9]+,[0-9]+\] \[tree \["=" ' ||
    fail "$1: the page does not show the assignment, its description and its parameter"
}
# The page closed by its button (Ок or Отмена); the constructor desktop shows again.
close_page() {
  local desktops
  desktops=$(grep -cF "$desktop" "$out")
  click $(point_of "\[button \"$2\"")
  wait_lines "$out" "$desktop" $((desktops + 1)) || fail "$1: \"$2\" did not close the page"
}

# --- a class with a number attribute; its functional chosen on the page ---
start_designer designer
create_class 300 300 Ф и р м а
open_class_form Фирма
create_attr 450 520 Число К о д
open_page designer
grep -F "$page" "$out" | tail -1 | grep -qF '[edit "[Нет функции]" ' || fail "designer: a new attribute has a functional"
choose_in_combo 1 Присвоение
check_assignment designer
close_page designer Ок
# Opened again: the choice was written into the model.
open_page designer
check_assignment designer
close_page designer Отмена
exit_designer designer
cat "$out"

# --- started again: the assignment from the store ---
start_designer again
wait_lines "$out" 'class "Фирма" ' 1 || fail "again: no class button"
grep -qF ' form "Фирма" ' "$out" || open_class_form Фирма
open_page again
check_assignment again
close_page again Отмена
check_quiet_load again
exit_designer again
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "attribute functional end to end: passed"

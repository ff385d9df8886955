#!/usr/bin/env bash
# The class constructor on a real X server with a real window manager (openbox): scripts/run.sh
# starts the program on a fresh folder and xdotool clicks and types. The designer makes two classes
# through the constructor desktop's right-click menu, opens the first one's form by its button,
# adds a string and a number attribute and a relation to the other class through the form's menu,
# and ends the program; started again, the desktop shows both class buttons with their labels, the
# form opens with its three fields, the model holds both classes with the attributes and the
# relation, and the load warns of nothing. The program's witness (QX_TEST_WITNESS) tells what shows
# and where.
#
# Usage: constructor_run_test.sh <run.sh> <Quorvantis2> <picture folder>
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=constructor_run_lib.sh
source "$(dirname "$0")/constructor_run_lib.sh"
begin_constructor_run "$@"

# What the constructor shows of the model once it is built: both class buttons with their labels
# and the form of "Фирма" with its two attributes and the reference to "Город".
check_built() {
  wait_lines "$out" 'class "Фирма" ' 1 || fail "$1: no class button \"Фирма\""
  grep -F 'class "Фирма" ' "$out" | tail -1 | grep -qF 'label "Фирма" class "Город" ' || fail "$1: the buttons or labels differ"
  grep -F 'class "Город" ' "$out" | tail -1 | grep -qF 'label "Город" ' || fail "$1: no label \"Город\""
  grep -F ' form "Фирма" ' "$out" | tail -1 | grep -qE '\[attr "Имя" [0-9,]*\] \[attr "Код" [0-9,]*\] \[ref "" to "Город" [0-9,]*\]' ||
    fail "$1: the form does not show the two attributes and the reference"
  grep -F ' model ' "$out" | tail -1 | grep -qF '[Фирма: Имя=строка Код=Число =Город/8] [Город: =Фирма/40]' ||
    fail "$1: the model does not hold the classes, the attributes and the relation"
}

# --- two classes, a form with two attributes and a relation ---
start_designer designer
create_class 300 300 Ф и р м а
create_class 600 300 Г о р о д
open_class_form Фирма
create_attr 450 520 строка И м я
create_attr 450 570 Число К о д
menu_dialog 600 520 "Создание унитарного отношения" TOMRelationCreateDialog
choose_in_combo 1 Город
press_ok
wait_lines "$out" 'to "Город"' 1 || fail "no reference to \"Город\""
check_built designer
exit_designer designer
cat "$out"

# --- started again: the same from the store ---
start_designer again
wait_lines "$out" 'class "Город" ' 1 || fail "again: no class buttons"
grep -qF ' form "Фирма" ' "$out" || open_class_form Фирма
wait_lines "$out" '[ref "" to "Город"' 1 || fail "again: the form shows no reference"
check_built again
check_quiet_load again
exit_designer again
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "class constructor end to end: passed"

#!/usr/bin/env bash
# The model designer's class and attribute dialogs reached from the class constructor, on a real X
# server with a real window manager (openbox): scripts/run.sh starts the program on a fresh folder
# and xdotool clicks and types. Through the dialogs the designer makes a class with a name
# attribute that is its primary key, a list attribute in its form, an array whose three elements
# are named on the elements page of its properties, a unitary class ("Создать дочерний класс") and
# a subclass of that one ("Создать наследника" on its reference), and ends the program; started
# again, the model holds them all, the load warns of nothing and the constructor's consistency
# check finds no defect. The program's witness (QX_TEST_WITNESS) tells what shows and where.
#
# Usage: class_dialogs_run_test.sh <run.sh> <Quorvantis2> <picture folder>
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=constructor_run_lib.sh
source "$(dirname "$0")/constructor_run_lib.sh"
begin_constructor_run "$@"
# The check box of the shown dialog clicked; waits until it shows the state.
check_box() {
  click $(point_of "\[check \"$1\"")
  wait_lines "$out" "[check \"$1\" " 1 || { fail "no check box \"$1\""; return 1; }
  for _ in $(seq 50); do
    grep -F " dialog " "$out" | tail -1 | grep -qE "\[check \"$1\" [0-9]+,[0-9]+ on\]" && return 0
    sleep 0.1
  done
  fail "the check box \"$1\" did not turn on"
}
# The elements page of the shown properties dialog chosen by its row in the page tree; waits for
# the page's tool.
open_elements_page() {
  click $(point_of '\["Элементы"')
  wait_lines "$out" '[tool "Добавить элемент"' 1 ||
    fail "no elements page in: $(grep -F " dialog " "$out" | tail -1)"
}
# The element number n added on the shown elements page by its tool, its name given by letters in
# the input dialog; waits for its row.
name_element() {
  local n=$1 inputs
  shift
  inputs=$(grep -cF "dialog TQXInputDialog" "$out")
  click $(point_of '\[tool "Добавить элемент"')
  wait_lines "$out" "dialog TQXInputDialog" $((inputs + 1)) || { fail "no input dialog for element $n"; return 1; }
  type_into 1 "$@"
  press_ok
  wait_lines "$out" "[\"$n $(printf '%s' "$@")\"" 1 || fail "no row of element $n"
}
# The model the witness gave last holds the text.
model_holds() {
  grep -F ' model ' "$out" | tail -1 | grep -qF -- "$2" || fail "$1: the model does not hold $2"
}
check_model() {
  model_holds "$1" '[Склад: Наименование=строка key Товары=строка/'
  model_holds "$1" ' Ряды=строка/'
  model_holds "$1" ' (Верх,Центр,Низ) =Ячейка/40]'
  model_holds "$1" '] consistent'
  model_holds "$1" '=Ячейка/40] [Ячейка: =Склад/8] [Полка < Ячейка:'
}

start_designer designer
# A class whose name attribute is its primary key.
menu_dialog 300 300 "Создать класс" TOMClassCreateDialog
type_into 1 С к л а д
check_box "Создать атрибут"
wait_lines "$out" '[check "Основной ключ"' 1 || fail "no key check box"
check_box "Основной ключ"
press_ok
wait_lines "$out" 'class "Склад"' 1 || fail "no class button \"Склад\""
open_class_form Склад
# A list attribute.
menu_dialog 450 520 "Создать атрибут" TOMAttrCreateDialog
choose_in_combo 1 строка
choose_in_combo 3 Список
type_into 2 Т о в а р ы
press_ok
wait_lines "$out" '[attr "Товары"' 1 || fail "no field of the list attribute"
# An array whose three elements are named on the elements page of its properties (its field at a
# free point of the form: the list attribute's field took the point above). The right button on
# the field gives the designer's menu alone, so the properties dialog takes the clicks.
menu_dialog 360 450 "Создать атрибут" TOMAttrCreateDialog
choose_in_combo 1 строка
choose_in_combo 3 Массив
type_into 2 Р я д ы
press_ok
wait_lines "$out" '[attr "Ряды"' 1 || fail "no field of the array attribute"
read -r x y < <(point_of '\[attr "Ряды"')
menu_dialog "$x" "$y" "Свойства атрибута" TOMAttrPropDialog
open_elements_page
name_element 1 В е р х
name_element 2 Ц е н т р
name_element 3 Н и з
press_ok
wait_lines "$out" ' (Верх,Центр,Низ)' 1 || fail "the array's element names did not reach the model"
# A unitary class from the form, then a subclass of it from its reference.
menu_dialog 450 570 "Создать дочерний класс" TOMClassCreateDialog
type_into 1 Я ч е й к а
press_ok
wait_lines "$out" 'to "Ячейка"' 1 || fail "no reference to the unitary class"
read -r x y < <(point_of 'to "Ячейка"')
menu_dialog "$x" "$y" "Создать наследника" TOMClassCreateDialog
type_into 1 П о л к а
press_ok
wait_lines "$out" '[Полка < Ячейка:' 1 || fail "no subclass"
check_model designer
exit_designer designer
cat "$out"

start_designer again
wait_lines "$out" 'class "Склад" ' 1 || fail "again: no class button"
check_model again
check_quiet_load again
exit_designer again
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "class dialogs end to end: passed"

#!/usr/bin/env bash
# Attribute functionals chosen and fed through the class constructor on a real X server with a real
# window manager (openbox): scripts/run.sh starts the program on a fresh folder and xdotool clicks
# and types. The designer makes a class with two number attributes and opens each one's functional
# by the field's button. "Код" gets the assignment, fed by a constant: the parameter row's menu
# (right button), "Добавить константу" clicked, 42 typed into the constant dialog. "Итого" gets the
# totalization, fed by a value source: the menu's "Добавить источник значения" chosen by keys, the
# route tree dialog opened from the source dialog, all variants shown, the route end "Код" with its
# output function taken. A second class "Город" gets a relation from "Фирма", and its "Сумма" the
# totalization of its firms' codes: the route tree's step through the city's list of firms expanded
# by Right, its "Код" taken. Started again, the load warns of nothing and the three pages show their
# functional with its source, each route source's dialog its route. The program's witness
# (QX_TEST_WITNESS) tells what shows and where.
#
# Usage: functional_run_test.sh <run.sh> <Quorvantis2> <picture folder>
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=constructor_run_lib.sh
source "$(dirname "$0")/constructor_run_lib.sh"
begin_constructor_run "$@"

page_of() { printf 'dialog TQXPropHostDialog "Функционал атрибута "%s""' "$1"; }
# The functional page of the attribute $2 opened by its field's button.
open_page() {
  local page pages
  page=$(page_of "$2")
  pages=$(grep -cF "$page" "$out")
  wait_lines "$out" " func \"$2\" " 1 || { fail "$1: no functional button of \"$2\""; return 1; }
  click $(point_of " func \"$2\"")
  wait_lines "$out" "$page" $((pages + 1)) || { fail "$1: the button opened no functional page of \"$2\""; return 1; }
}
# The page of $2 shows the functional $3 with its parameter row $4 and, under it, a source row
# whose caption holds $5 (a constant's text; a route source's row names the route from the attribute
# itself).
check_page() {
  wait_lines "$out" "[tree [\"$4\"" 1 || { fail "$1: no parameter row \"$4\""; return 1; }
  grep -F "$(page_of "$2")" "$out" | tail -1 |
    grep -qE "\[edit \"$3\" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+ \[edit \"$3\" [0-9]+,[0-9]+\] \[tree \[\"$4\"[^]]*\] \[\"[^\"]*$5" ||
    fail "$1: the page of \"$2\" does not show \"$3\", its description, its parameter \"$4\" and its source"
}
# The page closed by its button (Ок or Отмена); the constructor desktop shows again.
close_page() {
  local desktops
  desktops=$(grep -cF "$desktop" "$out")
  click $(point_of "\[button \"$2\"")
  wait_lines "$out" "$desktop" $((desktops + 1)) || fail "$1: \"$2\" did not close the page"
}
# The parameter row $2 chosen and its menu opened by the right button. The click goes right of the
# row's centre: on a short row the centre lies on the tree's line, which takes no click.
param_menu() {
  local row menus
  row=$(grep -o "\[tree \[\"$2\"[ *]* [0-9]*,[0-9]*" "$out" | tail -1 | sed 's/.* //; s/,/ /')
  [ -n "$row" ] || { fail "$1: no parameter row \"$2\""; return 1; }
  set -- "$1" $row
  click $(($2 + 16)) "$3"
  menus=$(grep -cF ' items ["Добавить' "$out")
  xdotool mousemove $(($2 + 16)) "$3" click 3
  wait_lines "$out" ' items ["Добавить' $((menus + 1)) || { fail "$1: the parameter row opened no menu"; return 1; }
}
# The screen point of the item $1 of the menu open now.
menu_item_point() { grep -o "\"$1\" [0-9]*,[0-9]*" "$out" | tail -1 | sed 's/.* //; s/,/ /'; }
# Waits up to 60 s until the last line holding $1 holds $2 too.
wait_last() {
  for _ in $(seq 600); do
    grep -F -- "$1" "$out" | tail -1 | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
# The dialog $2 of the run $1 waited for (the count of its lines $3 before it opened).
wait_dialog() { wait_lines "$out" "dialog $2" $(($3 + 1)) || { fail "$1: no dialog $2"; return 1; }; }
# The totalization's parameter row's menu, its first item taken by keys (a value source), and the
# route tree opened by the source dialog's button.
open_route_tree() {
  local sources trees
  param_menu "$1" Totalize || return 1
  sources=$(grep -cF 'dialog TOMRouteSourceDialog "Источник значения"' "$out")
  xdotool key Down
  sleep 0.3
  xdotool key Return
  wait_dialog "$1" 'TOMRouteSourceDialog "Источник значения"' "$sources" || return 1
  trees=$(grep -cF 'dialog TOMRouteTreeDialog "Выбор источника значения"' "$out")
  click $(grep -F 'dialog TOMRouteSourceDialog' "$out" | tail -1 | grep -o '\[edit "\[nil\]" [0-9]*,[0-9]*\] button [0-9]*,[0-9]*' |
    sed 's/.* button //; s/,/ /')
  wait_dialog "$1" 'TOMRouteTreeDialog "Выбор источника значения"' "$trees"
}
# The route tree's row $2 (the first one so captioned) clicked; its output function "Равно" shows.
take_route_end() {
  click $(grep -F 'dialog TOMRouteTreeDialog' "$out" | tail -1 | grep -oE "\[\"$2\"[ *]* [0-9]+,[0-9]+" | head -1 | sed 's/.* //; s/,/ /')
  wait_last 'dialog TOMRouteTreeDialog' '["Равно" *' || fail "$1: the route end \"$2\" offers no output function"
}
# The source row of the parameter "Totalize" on the page of $2: its properties open the source
# dialog, which shows the route $3 from the store; Отмена closes it.
check_source_route() {
  local row menus sources pages
  row=$(grep -o '\[tree \["Totalize"[^]]*\] \["[^"]*"[ *]* [0-9]*,[0-9]*' "$out" | tail -1 | sed 's/.* //; s/,/ /')
  click $row
  menus=$(grep -cF '] ["Свойства" ' "$out")
  xdotool mousemove $row click 3
  wait_lines "$out" '] ["Свойства" ' $((menus + 1)) || { fail "$1: the source row opened no menu with its properties"; return 1; }
  sources=$(grep -cF 'dialog TOMRouteSourceDialog "Источник значения"' "$out")
  click $(menu_item_point "Свойства")
  wait_dialog "$1" 'TOMRouteSourceDialog "Источник значения"' "$sources" || return 1
  wait_last 'dialog TOMRouteSourceDialog' "[edit \"$3\"" || fail "$1: the source dialog does not show the route $3"
  pages=$(grep -cF "$(page_of "$2")" "$out")
  click $(point_of '\[button "Отмена"')
  wait_lines "$out" "$(page_of "$2")" $((pages + 1)) || fail "$1: Отмена did not close the source dialog"
}

# --- a class with two number attributes; a constant and a value source through the pages ---
start_designer designer
create_class 300 300 Ф и р м а
create_class 850 300 Г о р о д
open_class_form Фирма
create_attr 450 520 Число К о д
create_attr 450 580 Число И т о г о

# "Код": the assignment, fed by the constant 42; the menu's item taken by the mouse.
open_page designer Код
grep -F "$(page_of Код)" "$out" | tail -1 | grep -qF '[edit "[Нет функции]" ' || fail "designer: a new attribute has a functional"
choose_in_combo 1 Присвоение
param_menu designer "="
constants=$(grep -cF 'dialog TOMConstSourceDialog "Константа"' "$out")
click $(menu_item_point "Добавить константу")
wait_dialog designer 'TOMConstSourceDialog "Константа"' "$constants"
type_into 1 4 2
press_ok
wait_lines "$out" '] ["42" ' 1 || fail "designer: no row of the constant 42"
check_page designer Код Присвоение "=" 42
close_page designer Ок

# "Итого": the totalization, fed by the route to "Код"; the menu's first item taken by keys.
open_page designer Итого
choose_in_combo 1 "Тотализация чисел"
open_route_tree designer
click $(point_of '\[tool "Все варианты"')
wait_lines "$out" '[tree ["Код"' 1 || fail "designer: all variants show no route end \"Код\""
take_route_end designer Код
press_ok
wait_last 'dialog TOMRouteSourceDialog' '[edit "  «-  Код"' || fail "designer: the source dialog does not show the route to \"Код\""
press_ok
wait_lines "$out" '[tree ["Totalize"' 1 || fail "designer: no parameter row \"Totalize\""
check_page designer Итого "Тотализация чисел" Totalize "  «-  Итого"
close_page designer Ок

# "Сумма" of a city: the totalization of its firms' codes, a route through the city's list of firms
# (the relation's other end).
menu_dialog 600 520 "Создание унитарного отношения" TOMRelationCreateDialog
choose_in_combo 1 Город
press_ok
wait_lines "$out" 'to "Город"' 1 || fail "designer: no reference to \"Город\""
open_class_form Город
# In the city's form, where the firm's form has its first attribute.
set -- $(point_of ' form "Город"')
create_attr $(($1 - 71)) $(($2 + 51)) Число С у м м а
open_page designer Сумма
choose_in_combo 1 "Тотализация чисел"
open_route_tree designer
wait_lines "$out" '[tree ["Фирма"' 1 || fail "designer: no step through the city's firms"
click $(point_of '\[tree \["Фирма"[ *]*')
xdotool key Right
wait_last 'dialog TOMRouteTreeDialog' '["Код" ' || fail "designer: the step through the firms shows no \"Код\""
take_route_end designer Код
press_ok
wait_last 'dialog TOMRouteSourceDialog' '[edit "  «-  Фирма  «-  Код"' ||
  fail "designer: the source dialog does not show the route through the firms"
press_ok
wait_lines "$out" '[tree ["Totalize"' 2 || fail "designer: no parameter row \"Totalize\" of \"Сумма\""
check_page designer Сумма "Тотализация чисел" Totalize "  «-  Сумма"
close_page designer Ок
exit_designer designer
cat "$out"

# --- started again: both functionals and their sources from the store ---
start_designer again
wait_lines "$out" 'class "Фирма" ' 1 || fail "again: no class button"
grep -qF ' form "Фирма" ' "$out" || open_class_form Фирма
open_page again Код
check_page again Код Присвоение "=" 42
close_page again Отмена
open_page again Итого
check_page again Итого "Тотализация чисел" Totalize "  «-  Итого"
check_source_route again Итого "  «-  Код"
close_page again Отмена
grep -qF ' form "Город" ' "$out" || open_class_form Город
open_page again Сумма
check_page again Сумма "Тотализация чисел" Totalize "  «-  Сумма"
check_source_route again Сумма "  «-  Фирма  «-  Код"
close_page again Отмена
check_quiet_load again
exit_designer again
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "attribute functionals end to end: passed"

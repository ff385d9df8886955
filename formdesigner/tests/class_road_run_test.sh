#!/usr/bin/env bash
# The form designer's road over classes made in the same run, through the real program on a real X
# server with a window manager (openbox), driven by xdotool mouse and keys only, on a fresh folder
# and through restarts. The designer makes the classes "Город" and "Фирма" through the class
# constructor, gives "Фирма" a string "Имя", a date "Основан", a document "Устав" (the type combo
# shows every type, quick search finds "Документ") and a reference to "Город", and ends the
# program. Started again, the designer makes a user desktop "Фирмы" in the desktop list (Ctrl+D),
# chooses it and turns design mode on (F5); the design menu's "Предоставляемые источники данных"
# lists the desktop's sources, "Добавить" makes a list source of "Фирма" and "Свойства" opens its
# properties (its name, class and list kind). Ctrl+Alt+S gives the model to the users' start
# (MetaAuto.xml). Through the placing wizard the designer places the name, the date, the document
# and the reference chosen together (shift and a click add a row), and from the design menu's
# "Разместить сетку" a grid of the list; run mode holds the nine entities (the fields with their
# labels). The forms are published (ScenarioDesigner.stg and FormsDesigner copied to Scenario.stg
# and Forms, the administrator's step), and a user of the desktop finds the three fields. The
# program's witness (QX_TEST_WITNESS) tells what shows and where, and pictures each step.
#
# Usage: class_road_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <picture folder>
# The places clicked that the witness does not tell: the constructor desktop's free points 600,300
# and 300,300 (the class buttons), the class form's free points 450,420, 450,520 and 450,570 (the attribute
# fields) and 600,520 (the reference); the desktop list at the middle (its "add user desktop" at
# 564,432, "switch" at 636,428, its close box at 697,397, the name's edit of the question at
# 710,429), the user desktop's free points 500,400, 300,200 and 300,320.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=../../modeldesigner/tests/constructor_run_lib.sh
source "$(dirname "$0")/../../modeldesigner/tests/constructor_run_lib.sh"
run=$1
add_user=$3
begin_run "$2" "$4"
folder="$work/fresh"
start_wm || fail "openbox did not start"

# --- the model: two classes, the firm's string, date, document and reference ---
start_designer designer
create_class 600 300 Г о р о д
create_class 300 300 Ф и р м а
open_class_form Фирма
create_attr 450 520 строка И м я
create_attr 450 570 Дата О с н о в а н
create_attr_of_any_type 450 420 "Документ" "Д о к" У с т а в
menu_dialog 600 520 "Создание унитарного отношения" TOMRelationCreateDialog
choose_in_combo 1 Город
press_ok
wait_lines "$out" 'to "Город"' 1 || fail "no reference to \"Город\""
grep -F ' model ' "$out" | tail -1 | grep -qF '[Фирма: Имя=строка Основан=Дата Устав=Документ =Город/' ||
  fail_seen "the model does not hold the firm's attributes and reference"
exit_designer designer
cat "$out"

# --- the designer again: a user desktop with a list source of the firms ---
start_designer designer-desktop
add_user_desktop Ф и р м ы
shown="desktop \"Рабочий стол \"Фирмы\"\" $designer_head"
click 636 428  # switch to the new desktop, selected in the list
wait_lines "$out" "$shown [Режим исполнения]" 1 || fail "the new desktop is not shown in run mode"
click 697 397
# The model made in the constructor given to the users' start: Ctrl+Alt+S writes MetaAuto.xml.
main_key ctrl+alt+s
wait_lines "$out" 'notice "Файл метаданных для сервера сформирован: MetaAuto.xml.' 1 ||
  fail_seen "Ctrl+Alt+S did not say the server's metadata file was made"
main_key F5
wait_lines "$out" "$shown [Режим редакции]" 1 || fail "F5 did not switch to design mode"

sources='witness: dialog TDSListDialog'
create='witness: dialog TDSCreateDialog'
props='witness: dialog TDSPropsDialog'
wizard='witness: dialog TOMDesignPlaceEntityDialog'
# A click at the point the witness last told for the text $1 (after the text $2, when given); $3
# names it in a failure.
click_told() {
  local point
  point=$(witness_point "$1" "${2:-}")
  [ -n "$point" ] || { fail_seen "$3: the witness shows no $1"; return 1; }
  click "${point%,*}" "${point#*,}"
}
# The design menu at the desktop's point $1,$2 and its item $3.
desktop_menu_item() {
  local menus
  menus=$(grep -c " design menu \[" "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " design menu [" $((menus + 1)) || { fail "no design menu at $1,$2"; return 1; }
  sleep 0.5
  design_menu_item "$3"
}

# The desktop's sources: the desktop's own object source; "Добавить" with none selected makes a
# list source "Фирмы" of the class chosen in "Укажите класс".
desktop_menu_item 500 400 "Предоставляемые источники данных"
wait_lines "$out" "$sources" 1 || fail "no list of the desktop's sources"
sleep 1
grep -F "$sources" "$out" | tail -1 | grep -qF '[tree ["Суперкласс Суперкласс " ' || fail_seen "the list does not show the desktop's own source alone"
click_told '[tool "Добавить новый источник данных"' "$sources" "the list of sources"
wait_lines "$out" "$create" 1 || fail_seen "\"Добавить\" opened no creation dialog"
sleep 1
grep -F "$create" "$out" | tail -1 | grep -qF '"Создание источника данных" ' || fail_seen "the creation dialog lacks its caption"
type_into 1 Ф и р м ы
wait_lines "$out" '[edit "Фирмы"' 1 || fail_seen "the name did not reach the creation dialog"
at=$(grep -F "$create" "$out" | tail -1 | grep -oE '\[edit "[^"]*" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+' | head -1 | sed 's/.* button //')
[ -n "$at" ] && click "${at%,*}" "${at#*,}" || fail_seen "the class field has no button"
wait_lines "$out" '"Укажите класс"' 1 || fail_seen "the class button opened no class choice"
sleep 1
click_told '["Фирма"' '"Укажите класс"' "the class choice"
wait_lines "$out" '["Фирма" * ' 1 || fail_seen "the class was not selected"
click_told '[button "Ок"' '"Укажите класс"' "the class choice"
wait_lines "$out" '[edit "Фирма"' 1 || fail_seen "the chosen class does not show in the creation dialog"
wait_last '[edit "Списковый"' || fail_seen "a source of the firms is not a list source at once"
click_told '[button "Ок"' "$create" "the creation dialog"
wait_last '["Фирмы Фирма " * ' "$sources" || fail_seen "the list does not show the new source selected"

# Its properties: the name, the class and the list kind as made.
click_told '[tool "Свойства источника данных"' "$sources" "the list of sources"
wait_lines "$out" "$props" 1 || fail_seen "\"Свойства\" opened no data-source properties"
sleep 1
grep -F "$props" "$out" | tail -1 | grep -qF '[edit "Фирмы" ' || fail_seen "the properties lack the source's name"
grep -F "$props" "$out" | tail -1 | grep -qF '[edit "Фирма" ' || fail_seen "the properties lack the source's class"
grep -F "$props" "$out" | tail -1 | grep -qF '[check "Списковый" ' || fail_seen "the properties do not show the list kind"
grep -F "$props" "$out" | tail -1 | grep -q '\[check "Списковый" [0-9,]* on\]' || fail_seen "the properties do not show a list source"
click_told '[button "Ок"' "$props" "the data-source properties"
wait_last '["Фирмы Фирма " ' "$sources" || fail_seen "Ok did not bring the list of sources back"
click_told '[button "Ок"' "$sources" "the list of sources"
wait_last "$shown [Режим редакции]" || fail_seen "the list of sources did not close"

# The wizard over the new source: the name, the date, the document and the reference chosen
# together (each the first view that fits it), then a grid of the list.
desktop_menu_item 300 200 "Разместить сущность"
wait_lines "$out" "$wizard" 1 || fail_seen "the design menu's item opened no wizard"
sleep 1
drops=$(grep -cF " dropped [" "$out")
at=$(grep -F "$wizard" "$out" | tail -1 | grep -oE '\[edit "[^"]*" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+' | head -1 | sed 's/.* button //')
[ -n "$at" ] && click "${at%,*}" "${at#*,}" || fail_seen "the wizard has no source combo"
wait_lines "$out" " dropped [" $((drops + 1)) || fail_seen "the source combo did not drop down"
click_told '["Фирмы"' ' dropped ' "the source combo"
wait_last '[tree ["Имя" ' "$wizard" || fail_seen "the wizard does not offer the firm's attributes"
grep -F "$wizard" "$out" | tail -1 | grep -qE '\[tree \["Имя" [0-9,]*\] \["Основан" [0-9,]*\] \["Устав" [0-9,]*\] \["Город" [0-9,]*\]\]' ||
  fail_seen "the wizard's entity tree is not the firm's four attributes"
click_told '["Имя"' "$wizard" "the entity tree"
wait_last '["Имя" * ' || fail_seen "the name was not selected"
for attr in Основан Устав Город; do
  point=$(witness_point "[\"$attr\"" "$wizard")
  xdotool keydown shift mousemove "${point%,*}" "${point#*,}" click 1 keyup shift
  wait_last "[\"$attr\" * " || fail_seen "shift and a click did not add $attr to the selection"
done
grep -F "$wizard" "$out" | tail -1 | grep -qF '[tree ["Имя" * ' || fail_seen "the name left the selection"
click_told '[button "Ок"' "$wizard" "the wizard"
wait_lines "$out" "entities 8" 1 || fail_seen "the wizard did not place four entities with their labels"
for field in Имя Основан Устав; do
  grep -F "$shown [Режим редакции]" "$out" | tail -1 | grep -qF " input \"$field\" " || fail_seen "no placed field $field"
done
desktop_menu_item 300 320 "Разместить сетку"
wait_lines "$out" 'witness: dialog TGridPlaceDialog' 1 || fail_seen "the design menu's item asked for no grid's source"
wait_last '[tree ["Фирмы" * ' || fail_seen "the grid's source choice does not offer the firms"
click_told '[button "Ок"' 'witness: dialog TGridPlaceDialog' "the grid's source choice"
wait_lines "$out" "entities 9" 1 || fail_seen "no grid placed"
designer_publishes designer-desktop 9 "fields and grid"
[ -d "$folder/FormsDesigner" ] && cp -r "$folder/FormsDesigner/." "$folder/Forms/"

# --- a user of the published desktop finds the placed fields, the reference and the grid ---
add_desktop_user Фирмы
user_at_desktop user Фирмы
wait_lines "$out" "entities 9" 1 || fail_seen "user: the desktop lacks the placed entities"
for field in Имя Основан Устав; do
  wait_lines "$out" " input \"$field\" " 1 || fail_seen "user: no field $field"
done
exit_through exit_tool 1 user

[ "$failures" -eq 0 ] || exit 1
echo "the form designer's road over classes made in the run: passed"

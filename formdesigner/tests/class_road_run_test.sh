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
# "Разместить сетку" a grid of the list, into which the wizard over the grid's source places the
# name and the date as its columns. Below the grid the design menu places "Создать", "Изменить"
# and "Удалить", each bound to "Фирмы"; the create button's page "Формы" makes the firms' object
# form "Карта", where the wizard places the name, the date and the document (its field's value-source
# page switches "Поместить новый документ" on) and the design menu "Ок", "Применить" and "Отмена".
# The forms are published (ScenarioDesigner.stg and FormsDesigner copied to Scenario.stg and
# Forms, the administrator's step). A user of the desktop finds the fields and the grid's columns,
# creates a firm (its name and date typed into the form, Ок), renames it through "Изменить" and
# "Применить" and leaves with "Отмена", then puts a document in through "Изменить", the document
# field's button and the file dialog, Ок; after a restart the grid shows the firm's new name and
# its date, and its form the name, the date and the document's name. The program's witness
# (QX_TEST_WITNESS) tells what shows and where, and pictures each step.
#
# Usage: class_road_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <picture folder>
# The places clicked that the witness does not tell: the constructor desktop's free points 600,300
# and 300,300 (the class buttons), the class form's free points 450,420, 450,520 and 450,570 (the attribute
# fields) and 600,520 (the reference); the desktop list at the middle (its "add user desktop" at
# 564,432, "switch" at 636,428, its close box at 697,397, the name's edit of the question at
# 710,429), the user desktop's free points 500,400, 300,200, 300,320 and 300,450 to 500,450 (the
# buttons), the grid's point 400,380, the object form's free points from 163 left and 112 above its
# centre to 47 right and 88 below it.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=../../modeldesigner/tests/constructor_run_lib.sh
source "$(dirname "$0")/../../modeldesigner/tests/constructor_run_lib.sh"
run=$1
add_user=$3
# A button placed from the desktop's design menu has its top left at the right click's point, its
# face 15 to the right and 8 below.
create_at='315 458'
modify_at='415 458'
delete_at='515 458'
# The date typed, and as the grid shows it.
founded=01.02.2003
founded_shown=1.2.2003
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
click_seen '[tool "Добавить новый источник данных"' "the list of sources" "$sources"
wait_lines "$out" "$create" 1 || fail_seen "\"Добавить\" opened no creation dialog"
sleep 1
grep -F "$create" "$out" | tail -1 | grep -qF '"Создание источника данных" ' || fail_seen "the creation dialog lacks its caption"
type_into 1 Ф и р м ы
wait_lines "$out" '[edit "Фирмы"' 1 || fail_seen "the name did not reach the creation dialog"
at=$(grep -F "$create" "$out" | tail -1 | grep -oE '\[edit "[^"]*" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+' | head -1 | sed 's/.* button //')
[ -n "$at" ] && click "${at%,*}" "${at#*,}" || fail_seen "the class field has no button"
wait_lines "$out" '"Укажите класс"' 1 || fail_seen "the class button opened no class choice"
sleep 1
click_seen '["Фирма"' "the class choice" '"Укажите класс"'
wait_lines "$out" '["Фирма" * ' 1 || fail_seen "the class was not selected"
click_seen '[button "Ок"' "the class choice" '"Укажите класс"'
wait_lines "$out" '[edit "Фирма"' 1 || fail_seen "the chosen class does not show in the creation dialog"
wait_last '[edit "Списковый"' || fail_seen "a source of the firms is not a list source at once"
click_seen '[button "Ок"' "the creation dialog" "$create"
wait_last '["Фирмы Фирма " * ' "$sources" || fail_seen "the list does not show the new source selected"

# Its properties: the name, the class and the list kind as made.
click_seen '[tool "Свойства источника данных"' "the list of sources" "$sources"
wait_lines "$out" "$props" 1 || fail_seen "\"Свойства\" opened no data-source properties"
sleep 1
grep -F "$props" "$out" | tail -1 | grep -qF '[edit "Фирмы" ' || fail_seen "the properties lack the source's name"
grep -F "$props" "$out" | tail -1 | grep -qF '[edit "Фирма" ' || fail_seen "the properties lack the source's class"
grep -F "$props" "$out" | tail -1 | grep -qF '[check "Списковый" ' || fail_seen "the properties do not show the list kind"
grep -F "$props" "$out" | tail -1 | grep -q '\[check "Списковый" [0-9,]* on\]' || fail_seen "the properties do not show a list source"
click_seen '[button "Ок"' "the data-source properties" "$props"
wait_last '["Фирмы Фирма " ' "$sources" || fail_seen "Ok did not bring the list of sources back"
click_seen '[button "Ок"' "the list of sources" "$sources"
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
click_seen '["Фирмы"' "the source combo" ' dropped '
wait_last '[tree ["Имя" ' "$wizard" || fail_seen "the wizard does not offer the firm's attributes"
grep -F "$wizard" "$out" | tail -1 | grep -qE '\[tree \["Имя" [0-9,]*\] \["Основан" [0-9,]*\] \["Устав" [0-9,]*\] \["Город" [0-9,]*\]\]' ||
  fail_seen "the wizard's entity tree is not the firm's four attributes"
wizard_chooses "the desktop's wizard" Имя Основан Устав Город
grep -F "$wizard" "$out" | tail -1 | grep -qF '[tree ["Имя" * ' || fail_seen "the name left the selection"
wait_lines "$out" "entities 8" 1 || fail_seen "the wizard did not place four entities with their labels"
for field in Имя Основан Устав; do
  grep -F "$shown [Режим редакции]" "$out" | tail -1 | grep -qF " input \"$field\" " || fail_seen "no placed field $field"
done
desktop_menu_item 300 320 "Разместить сетку"
wait_lines "$out" 'witness: dialog TGridPlaceDialog' 1 || fail_seen "the design menu's item asked for no grid's source"
wait_last '[tree ["Фирмы" * ' || fail_seen "the grid's source choice does not offer the firms"
click_seen '[button "Ок"' "the grid's source choice" 'witness: dialog TGridPlaceDialog'
wait_lines "$out" "entities 9" 1 || fail_seen "no grid placed"

# The grid's columns: the name and the date placed into the grid through the wizard over the grid's
# own source.
place_columns_at 400 380 Имя Основан

# The buttons of the list below the grid, bound to "Фирмы"; the create button's forms page makes
# the firms' object form "Карта", which a click on the selected button opens for design: the name
# and the date through the wizard, "Ок", "Применить" and "Отмена" from the design menu.
design_menu_at 300 450 'Кнопка "Создать"' "entities 10"
design_menu_at 400 450 'Кнопка "Изменить"' "entities 11"
design_menu_at 500 450 'Кнопка "Удалить"' "entities 12"
for at in "$create_at" "$modify_at" "$delete_at"; do
  # shellcheck disable=SC2086
  bind_at $at Фирмы
done
last_has ' form "' && fail_seen "a right click on a button opened its form"
# shellcheck disable=SC2086
button_makes_object_form $create_at К а р т а
# The form opens below the button: the points on it are taken from its centre.
at=$(witness_point ' form "Карта"')
form_x=${at%,*}
form_y=${at#*,}
form_places Карта $((form_x - 163)) $((form_y - 112)) 2 Имя
form_places Карта $((form_x - 163)) $((form_y - 52)) 4 Основан
form_places Карта $((form_x + 17)) $((form_y - 52)) 6 Устав
document_action_on Карта Устав
design_menu_at $((form_x - 143)) $((form_y + 88)) 'Кнопка "Ок"' 'entities 7 [tool "Закрыть"'
design_menu_at $((form_x - 53)) $((form_y + 88)) 'Кнопка "Применить"' 'entities 8 [tool "Закрыть"'
design_menu_at $((form_x + 47)) $((form_y + 88)) 'Кнопка "Отмена"' 'entities 9 [tool "Закрыть"'
click_seen '[tool "Закрыть" ' "the designed form" ' form "Карта"'
form_gone Карта "its close box"
designer_publishes designer-desktop 12 "fields, grid and buttons"
[ -d "$folder/FormsDesigner" ] && cp -r "$folder/FormsDesigner/." "$folder/Forms/"

# --- a user of the published desktop finds the placed fields, the reference and the grid's columns ---
add_desktop_user Фирмы
user_at_desktop user Фирмы
wait_lines "$out" "entities 12" 1 || fail_seen "user: the desktop lacks the placed entities"
for field in Имя Основан Устав; do
  wait_lines "$out" " input \"$field\" " 1 || fail_seen "user: no field $field"
done
last_has ' grid columns ["Имя"] ["Основан"]' || fail_seen "user: the grid lacks its columns"
# A firm made through "Создать": the name and the date typed into the form, Ок.
# shellcheck disable=SC2086
click $create_at
wait_last ' form "Карта" ' || fail_seen "user: \"Создать\" opened no form"
form_edit_nth Карта 1 && type_letters Л ю т и к
wait_last '[edit "Лютик" ' ' form "Карта"' || fail_seen "user: the new firm's name did not reach the field"
form_edit_nth Карта 2 && xdotool type --delay 150 "$founded"
wait_last "[edit \"$founded\" " ' form "Карта"' || fail_seen "user: the date did not reach the field"
click_seen '[button "Ок" ' "user: the form" ' form "Карта"'
form_gone Карта Ок
wait_last '[row "Лютик" ' ' rows' || fail_seen "user: the new firm is not listed"
wait_last "grid row 1 [Лютик|$founded_shown]" || fail_seen "user: the grid's row lacks the new firm's values"
# Its name changed through "Изменить" and "Применить"; "Отмена" then closes the form.
click_seen '[row "Лютик" ' "user: the list" ' rows'
wait_last '[row "Лютик" * ' ' rows' || fail_seen "user: the new firm is not the current row"
# shellcheck disable=SC2086
click $modify_at
wait_last '[edit "Лютик" ' ' form "Карта"' || fail_seen "user: \"Изменить\" did not open the firm"
form_edit_nth Карта 1 && type_letters Р о з а
wait_last '[edit "Роза" ' ' form "Карта"' || fail_seen "user: the new name did not reach the field"
click_seen '[button "Применить" ' "user: the form" ' form "Карта"'
wait_last '[row "Роза" ' ' rows' || fail_seen "user: \"Применить\" did not rename the firm in the list"
click_seen '[button "Отмена" ' "user: the form" ' form "Карта"'
form_gone Карта Отмена
# A document put into the renamed firm through "Изменить", the field's button and the file dialog, Ок.
printf 'Устав фирмы\n' >"$work/ustav.txt"
# shellcheck disable=SC2086
click $modify_at
wait_last '[edit "Роза" ' ' form "Карта"' || fail_seen "user: \"Изменить\" did not open the renamed firm"
puts_document Карта "$work/ustav.txt"
import -window root "$pictures/road_document_put_in.png"
click_seen '[button "Ок" ' "user: the form" ' form "Карта"'
form_gone Карта Ок
exit_through exit_tool 1 user

# --- after a restart the firm shows with its values and its document ---
user_at_desktop user-again Фирмы
wait_last "grid row 1 [Роза|$founded_shown]" || fail_seen "user-again: the grid does not show the firm's name and date"
last_has '[row "Лютик' && fail_seen "user-again: the old name is back after the restart"
# The firm's form shows its name, its date and its document.
click_seen '[row "Роза" ' "user-again: the list" ' rows'
wait_last '[row "Роза" * ' ' rows' || fail_seen "user-again: the firm is not the current row"
# shellcheck disable=SC2086
click $modify_at
wait_last '[edit "Роза" ' ' form "Карта"' || fail_seen "user-again: \"Изменить\" did not open the firm"
for shown_text in "$founded_shown" ustav.txt; do
  last_has "[edit \"$shown_text\" " ' form "Карта"' || fail_seen "user-again: the firm's form does not show $shown_text"
done
import -window root "$pictures/road_form_after_restart.png"
click_seen '[button "Отмена" ' "user-again: the form" ' form "Карта"'
form_gone Карта Отмена
exit_through exit_tool 1 user-again

[ "$failures" -eq 0 ] || exit 1
echo "the form designer's road over classes made in the run: passed"

#!/usr/bin/env bash
# The create, modify and delete buttons of a list of objects and the object form they open, made
# in the real program on a real X server with a window manager (openbox), driven by xdotool mouse
# and keys only, over a real store and through restarts. The store is blob_program_store's firms'
# store with cities: the desktop "Фирмы" over the list of firms (a grid of their names and a
# field), the firm "Ромашка" with a date "Основан", a document "Устав" and a reference to its city,
# the cities "Москва" and "Тверь" and their list form "Города". The designer logs in, chooses the
# desktop, turns design mode on and places "Создать", "Изменить" and "Удалить" below the grid from
# the design menu, each bound to the grid's list "Фирмы" in its property dialog. On the create
# button's page "Формы" the button "Создать форму" makes the firms' object form "Карта"; a click on
# the selected button opens it for design, where the placing wizard puts the name "Название", the
# date "Основан", the city's "Название" (under the reference's row, opened) and the document
# "Устав", and the design menu the buttons "Ок", "Применить" and "Отмена". On the value-source
# pages of their property dialogs the city's field is made to choose a city and the document's
# field gets "Поместить новый документ". Closing the form keeps it; the mode tool turns run mode
# on, and the forms are published (the administrator's copy of ScenarioDesigner.stg to
# Scenario.stg). A user of the desktop creates the firm "Лютик" through "Создать": the name typed
# into the form, the city chosen through its field's "Выбор" in the list of cities, a document put
# in through the file dialog, Ок. The user renames "Ромашка" to "Роза" through "Изменить" and
# "Применить" and leaves with "Отмена": the applied name stays, in the form and in the list. After
# a restart the user finds "Лютик" and "Роза" and no "Ромашка"; Лютик's form shows its city and
# its document; "Удалить" asks about "Роза" by its name and Yes deletes it, which stays so after
# another restart.
# The program's witness (QX_TEST_WITNESS) tells what shows, the open menu, the placed entities'
# count, the open forms with their fields, buttons and input fields and the rows of the grids, the
# message box's text, and pictures each step.
#
# Usage: object_form_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <blob_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: a button placed
# from the desktop's design menu has its top left at the right click's point (300,560, 390,560 and
# 490,560), its face 15 to the right and 8 below; the object form opens in the middle of the
# screen, its client area from 347,297 to 739,567, where the fields and buttons go at the points
# right-clicked. Every other point is the witness's.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

make_store QX_FIRMS_CITY_STORE 'MakeFirmsCityStore.*'

create_at='315 568'
modify_at='405 568'
delete_at='505 568'

# The attribute $3 placed at $1,$2 of the open object form through the placing wizard (its
# source is the form's own, the field type the first offered); $4 the form's entities afterwards.
place_on_form() {
  design_menu_at "$1" "$2" "Разместить сущность" "dialog TOMDesignPlaceEntityDialog" || return
  wait_last "[\"$3\" " 'dialog TOMDesignPlaceEntityDialog' || { fail_seen "the wizard does not offer $3"; return; }
  click_seen "[\"$3\" " "the wizard" 'dialog TOMDesignPlaceEntityDialog'
  wait_last "[\"$3\" * " 'dialog TOMDesignPlaceEntityDialog' || { fail_seen "$3 was not selected in the wizard"; return; }
  dialog_ok TOMDesignPlaceEntityDialog
  wait_last "entities $4 [tool \"Закрыть\"" ' form "Карта"' || fail_seen "the form lacks $3 after placing"
}
# The attribute $4 of the reference $3 placed at $1,$2 of the open object form through the placing
# wizard: the reference's row opened with the Right key, its attribute's row under it chosen; $5 the
# form's entities afterwards.
place_through_reference() {
  local wizard='dialog TOMDesignPlaceEntityDialog' point
  design_menu_at "$1" "$2" "Разместить сущность" "$wizard" || return
  wait_last "[\"$3\" " "$wizard" || { fail_seen "the wizard does not offer $3"; return; }
  click_seen "[\"$3\" " "the wizard" "$wizard"
  wait_last "[\"$3\" * " "$wizard" || { fail_seen "$3 was not selected in the wizard"; return; }
  xdotool key Right
  point=$(wait_row_after "$3" "$4" "$wizard") || { fail_seen "the wizard shows no $4 under $3"; return; }
  click "${point%,*}" "${point#*,}"
  wait_last "[\"$4\" * " "[\"$3\"" || { fail_seen "$3's $4 was not selected in the wizard"; return; }
  dialog_ok TOMDesignPlaceEntityDialog
  wait_last "entities $5 [tool \"Закрыть\"" ' form "Карта"' || fail_seen "the form lacks $3's $4 after placing"
}
# The input field over the attribute $1 on the open form "Карта": its screen point in field_at.
form_field_at() {
  field_at=
  wait_last " input \"$1\" " ' form "Карта"' || { fail_seen "the form shows no input field over $1"; return 1; }
  field_at=$(witness_point " input \"$1\"" ' form "Карта"')
}
# The edit of the open form "Карта" that shows the text $1: clicked, its text selected whole.
form_edit() {
  wait_last "[edit \"$1\" " ' form "Карта"' || { fail_seen "the form shows no field \"$1\""; return 1; }
  click_seen "[edit \"$1\" " "the form" ' form "Карта"' && xdotool key ctrl+a
}
# The button $1 of the open form "Карта".
form_button() { click_seen "[button \"$1\" " "the form" ' form "Карта"'; }
# Waits until the form "Карта" is gone.
form_closed() {
  for _ in $(seq 600); do
    last_has ' form "Карта"' || return 0
    sleep 0.1
  done
  fail_seen "the form did not close on $1"
}

# The form's design menu (right click at $1,$2) is taller than the screen: its last items are out
# of view until End brings them in, on the screen above the lower scroll band; the wheel takes the
# list back to its first item; Escape closes the menu with nothing placed.
reach_last_design_items() {
  local menus point entities
  menus=$(grep -c " menu \[" "$out")
  entities=$(grep -a '^witness: ' "$out" | tail -1 | grep -o ' form "Карта" [0-9,]* entities [0-9]*')
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no design menu on the form at $1,$2"; return; }
  last_has '["Кнопка "Удалить"" ' ' design menu' && fail_seen "the long design menu shows all its items at once"
  xdotool key End
  wait_last '["Кнопка "Скрипт"" ' ' design menu' || { fail_seen "End did not bring the last items into view"; return; }
  point=$(design_menu_point 'Кнопка "Удалить"') || fail_seen "End did not bring Кнопка \"Удалить\" into view"
  [ "${point#*,}" -lt 750 ] || fail "Кнопка \"Удалить\" is at $point, below the screen's last rows"
  import -window root "$pictures/long_design_menu_end.png"
  last_has '["TDesignObjectForm" ' ' design menu' && fail_seen "the first item stayed in view at the end"
  for _ in 1 2 3 4 5; do xdotool click 4; sleep 0.2; done
  wait_last '["TDesignObjectForm" ' ' design menu' || fail_seen "the wheel did not take the menu back to its first item"
  xdotool key Escape
  for _ in $(seq 100); do
    last_has ' design menu [' || break
    sleep 0.1
  done
  last_has ' design menu [' && fail_seen "Escape did not close the design menu"
  last_has "$entities [tool" || fail_seen "the design menu changed the form"
}

# --- the designer: the buttons, their object form, its fields and buttons ---
designer_designs_desktop designer Фирмы
grep -F "$shown [Режим редакции]" "$out" | grep -qF "entities 2" || fail "the desktop does not start with its grid and field"
design_menu_at 300 560 'Кнопка "Создать"' "entities 3"
design_menu_at 390 560 'Кнопка "Изменить"' "entities 4"
# shellcheck disable=SC2086
bind_at $create_at Фирмы
# shellcheck disable=SC2086
bind_at $modify_at Фирмы
design_menu_at 490 560 'Кнопка "Удалить"' "entities 5"
# shellcheck disable=SC2086
bind_at $delete_at Фирмы
last_has ' form "' && fail_seen "a right click on a button opened its form"

# The create button's forms page: "Создать форму" makes the object form "Карта", which a click on
# the button then opens for design.
# shellcheck disable=SC2086
button_makes_object_form $create_at К а р т а
place_on_form 380 320 Название 2
place_on_form 380 380 Основан 4
place_through_reference 560 320 Город_Город Название 6
place_on_form 560 380 Устав 8
# The city's field chooses a city ("Разрешить выбор объекта" on its value-source page, tab
# "Свойства"); the document's field offers "Поместить новый документ" (tab "Действия").
form_field_at 'Город(Город).Название' &&
  value_source_tab "${field_at%,*}" "${field_at#*,}" Свойства &&
  wait_last '[check "Разрешить выбор объекта" ' 'dialog TSEPropDialog' &&
  click_seen '[check "Разрешить выбор объекта" ' "the city's value-source page" 'dialog TSEPropDialog' &&
  { wait_checked "Разрешить выбор объекта" TSEPropDialog || fail_seen "the city's field was not made to choose"; } &&
  dialog_ok TSEPropDialog
document_action_on Карта Устав
design_menu_at 400 520 'Кнопка "Ок"' 'entities 9 [tool "Закрыть"'
design_menu_at 490 520 'Кнопка "Применить"' 'entities 10 [tool "Закрыть"'
design_menu_at 590 520 'Кнопка "Отмена"' 'entities 11 [tool "Закрыть"'
for button in Ок Применить Отмена; do
  last_has "[button \"$button\" " ' form "Карта"' || fail_seen "the form shows no button $button"
done
reach_last_design_items 400 460
click_seen '[tool "Закрыть" ' "the form" ' form "Карта"'
form_closed "its close box"
designer_publishes designer 5 buttons

# --- a user creates a firm, renames another and leaves the form with Cancel ---
add_desktop_user Фирмы
user_at_desktop user Фирмы
wait_lines "$out" 'rows [row "Ромашка" ' 1 || fail_seen "user: the desktop does not list the firm"
# shellcheck disable=SC2086
click $create_at
wait_last ' form "Карта" ' || fail_seen "user: \"Создать\" opened no form"
form_edit "" && type_letters Л ю т и к
wait_last '[edit "Лютик" ' ' form "Карта"' || fail_seen "user: the new firm's name did not reach the field"
# The city through its field's choice: the list of cities opens, a double click chooses "Тверь".
click_seen '[button "Выбор" ' "user: the city's field" ' form "Карта"'
wait_last '[row "Тверь" ' ' form "Города"' || fail_seen "user: the choice opened no list of cities"
double_click_seen '[row "Тверь" ' "user: the list of cities" ' form "Города"'
wait_last '[edit "Тверь" ' ' form "Карта"' || fail_seen "user: the chosen city does not show"
last_has ' form "Города"' && fail_seen "user: the list of cities stayed open after the choice"
# The charter through the document field's button and the file dialog.
printf 'Устав фирмы\n' >"$work/ustav.txt"
puts_document Карта "$work/ustav.txt"
form_button Ок
form_closed Ок
wait_last '[row "Лютик" ' ' rows' || fail_seen "user: the new firm is not listed"

click_seen '[row "Ромашка" ' "user: the list" ' rows'
wait_last '[row "Ромашка" * ' ' rows' || fail_seen "user: the firm Ромашка is not the current row"
# shellcheck disable=SC2086
click $modify_at
form_edit Ромашка && type_letters Р о з а
wait_last '[edit "Роза" ' ' form "Карта"' || fail_seen "user: the new name did not reach the field"
form_button Применить
wait_last '[row "Роза" ' ' rows' || fail_seen "user: \"Применить\" did not rename the firm in the list"
wait_last '[edit "Роза" ' ' form "Карта"' || fail_seen "user: the form does not keep the applied name"
form_button Отмена
form_closed Отмена
wait_last '[row "Роза" ' ' rows' || fail_seen "user: \"Отмена\" did not keep the applied name"
exit_through exit_tool 1 user

user_at_desktop user-again Фирмы
wait_lines "$out" 'rows [row "' 1 || fail_seen "user-again: the desktop lists no firm"
wait_last '[row "Лютик" ' ' rows' || fail_seen "user-again: the created firm is gone after the restart"
wait_last '[row "Роза" ' ' rows' || fail_seen "user-again: the renamed firm is not Роза after the restart"
last_has '[row "Ромашка' && fail_seen "user-again: the old name is back after the restart"
# The created firm's form shows its city and its charter.
click_seen '[row "Лютик" ' "user-again: the list" ' rows'
wait_last '[row "Лютик" * ' ' rows' || fail_seen "user-again: the firm Лютик is not the current row"
# shellcheck disable=SC2086
click $modify_at
wait_last '[edit "Тверь" ' ' form "Карта"' || fail_seen "user-again: the firm's form does not show its city"
wait_last '[edit "ustav.txt" ' ' form "Карта"' || fail_seen "user-again: the firm's form does not show its charter"
form_button Отмена
form_closed Отмена
# "Удалить" asks about the current firm by its name; Yes deletes it.
click_seen '[row "Роза" ' "user-again: the list" ' rows'
wait_last '[row "Роза" * ' ' rows' || fail_seen "user-again: the firm Роза is not the current row"
boxes=$(grep -c "witness: dialog TQXMessageBox" "$out")
# shellcheck disable=SC2086
click $delete_at
wait_lines "$out" "witness: dialog TQXMessageBox" $((boxes + 1)) || fail_seen "user-again: \"Удалить\" asked no question"
wait_last 'text "Удаляется "Роза".' 'dialog TQXMessageBox' || fail_seen "user-again: the question does not name the firm"
xdotool key Return  # Yes, the box's first button, has the focus
wait_last "$desktop" || fail_seen "user-again: the question did not close"
for _ in $(seq 600); do
  last_has '[row "Роза' || break
  sleep 0.1
done
last_has '[row "Роза' && fail_seen "user-again: the deleted firm still shows in the list"
wait_last '[row "Лютик" ' ' rows' || fail_seen "user-again: the other firm went with the deleted one"
exit_through exit_tool $((boxes + 2)) user-again

user_at_desktop user-third Фирмы
wait_lines "$out" 'rows [row "' 1 || fail_seen "user-third: the desktop lists no firm"
wait_last '[row "Лютик" ' ' rows' || fail_seen "user-third: the firm Лютик is gone after the restart"
last_has '[row "Роза' && fail_seen "user-third: the deleted firm is back after the restart"
exit_through exit_tool 1 user-third

[ "$failures" -eq 0 ] || exit 1
echo "create, modify and delete buttons with their object form: passed"

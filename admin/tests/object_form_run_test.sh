#!/usr/bin/env bash
# The create and modify buttons of a list of objects and the object form they open, made in the
# real program on a real X server with a window manager (openbox), driven by xdotool mouse and keys
# only, over a real store and through a restart. The store is blob_program_store's firms' store:
# the desktop "Фирмы" over the list of firms (a grid of their names and a field), the firm
# "Ромашка". The designer logs in, chooses the desktop, turns design mode on and places "Создать"
# and "Изменить" below the grid from the design menu, each bound to the grid's list "Фирмы" in its
# property dialog. On the create button's page "Формы" the button "Создать форму" makes the firms'
# object form "Карта"; a click on the selected button opens it for design, where the placing
# wizard puts the name "Название" and the date "Основан" and the design menu the buttons "Ок",
# "Применить" and "Отмена". Closing the form keeps it; the mode tool turns run mode on, and the
# forms are published (the administrator's copy of ScenarioDesigner.stg to Scenario.stg). A user of
# the desktop creates the firm "Лютик" through "Создать" (the name typed into the form, Ок), renames
# "Ромашка" to "Роза" through "Изменить" and "Применить" and leaves with "Отмена": the applied
# name stays, in the form and in the list. After a restart the user finds "Лютик" and "Роза" and
# no "Ромашка".
# The program's witness (QX_TEST_WITNESS) tells what shows, the open menu, the placed entities'
# count, the open forms with their fields and buttons and the rows of the desktop's grid, and
# pictures each step.
#
# Usage: object_form_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <blob_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: a button placed
# from the desktop's design menu has its top left at the right click's point (300,560 and
# 390,560), its face 15 to the right and 8 below; the object form opens in the middle of the
# screen, its client area from 347,297 to 739,567, where the fields and buttons go at the points
# right-clicked. Every other point is the witness's.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

make_store QX_FIRMS_DOCUMENT_STORE 'MakeFirmsDocumentStore.*'

create_at='315 568'
modify_at='405 568'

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
last_has ' form "' && fail_seen "a right click on a button opened its form"

# The create button's forms page: "Создать форму" makes the object form, which the page then shows.
# shellcheck disable=SC2086
entity_page_at $create_at Формы
wait_last '[button "Создать форму" ' 'dialog TSEPropDialog' || fail_seen "the forms page has no \"Создать форму\""
click_seen '[button "Создать форму" ' "the forms page" 'dialog TSEPropDialog'
wait_last 'dialog TFormCreateDialog "Создание формы"' || fail_seen "\"Создать форму\" asked for no form"
wait_last '[edit "Форма данных" ' || fail_seen "the new form is not a data form"
wait_last '[edit "Объектная" ' || fail_seen "the new form is not an object form"
type_letters К а р т а
wait_last '[edit "Карта" ' 'dialog TFormCreateDialog' || fail_seen "the form's name did not reach its edit"
dialog_ok TFormCreateDialog
wait_last '[edit "Карта" ' 'dialog TSEPropDialog' || fail_seen "the forms page does not show the new form"
dialog_ok TSEPropDialog

# The selected button clicked opens its form for design (a button not yet selected takes the first
# click for its selection).
# shellcheck disable=SC2086
click $create_at
sleep 2
# shellcheck disable=SC2086
last_has ' form "Карта"' || click $create_at
wait_last 'entities 0 [tool "Закрыть"' ' form "Карта"' || fail_seen "the create button did not open its empty form"
place_on_form 380 320 Название 2
place_on_form 380 380 Основан 4
design_menu_at 400 520 'Кнопка "Ок"' 'entities 5 [tool "Закрыть"'
design_menu_at 490 520 'Кнопка "Применить"' 'entities 6 [tool "Закрыть"'
design_menu_at 590 520 'Кнопка "Отмена"' 'entities 7 [tool "Закрыть"'
for button in Ок Применить Отмена; do
  last_has "[button \"$button\" " ' form "Карта"' || fail_seen "the form shows no button $button"
done
reach_last_design_items 400 460
click_seen '[tool "Закрыть" ' "the form" ' form "Карта"'
form_closed "its close box"
designer_publishes designer 4 buttons

# --- a user creates a firm, renames another and leaves the form with Cancel ---
add_desktop_user Фирмы
user_at_desktop user Фирмы
wait_lines "$out" 'rows [row "Ромашка" ' 1 || fail_seen "user: the desktop does not list the firm"
# shellcheck disable=SC2086
click $create_at
wait_last ' form "Карта" ' || fail_seen "user: \"Создать\" opened no form"
form_edit "" && type_letters Л ю т и к
wait_last '[edit "Лютик" ' ' form "Карта"' || fail_seen "user: the new firm's name did not reach the field"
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
exit_through exit_tool 1 user-again

[ "$failures" -eq 0 ] || exit 1
echo "create and modify buttons with their object form: passed"

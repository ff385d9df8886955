#!/usr/bin/env bash
# A date and a document attribute placed through the placing wizard in the real program on a real X
# server with a window manager (openbox), driven by xdotool mouse and keys only, over a real store
# and through a restart. The store is blob_program_store's firms' store: the desktop "Фирмы" over
# the list of firms (a grid of their names and a field), whose firms also have a date "Основан" and
# a document "Устав". The designer logs in, chooses the desktop, turns design mode on and, from the
# design menu's "Разместить сущность", places "Основан" and then "Устав" as the wizard first offers
# them: a text field with its caption label each. The mode tool turns run mode on, where the
# desktop holds both; after a restart the designer finds them again, and with the forms published
# (the administrator's copy of ScenarioDesigner.stg to Scenario.stg) a user of the desktop sees them. The program's witness
# (QX_TEST_WITNESS) tells what shows, the open menu and the placed entities' count, and pictures
# each step. The user types a date into the placed date field and finds it, by the day, after a
# restart; the empty document field shows nothing. The designer switches the document field's
# "Поместить новый документ" on in the field's property dialog, and the user puts a document in
# through it and the file dialog and finds it, by its name, after a restart.
#
# Usage: place_document_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <blob_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the design menu
# opens at the top of the screen, its "Разместить сущность" 100 to the right of the click at 420;
# the wizard at the top left: its source combo's button at 612,141 (the second source at 66,190),
# the entity tree's rows "Основан" at 98,264 and "Устав" at 98,288, Ok at 500,493.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIRMS_DOCUMENT_STORE="$folder" \
  "$store_tool" --gtest_filter='MakeFirmsDocumentStore.*' >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

designer_designs_desktop designer Фирмы
place_through_wizard 500 400 98 264 4 "$shown"  # Основан: its field and caption label
place_through_wizard 640 320 98 288 6 "$shown"  # Устав: its field and caption label

# The document field shows "Поместить новый документ" as its button: the field's design menu
# "Свойства сущности", the page "Метод получения данных", its tab "Действия", a double click on the
# action's row switches it on, Ok.
wait_lines "$out" ' input "Устав" ' 1 || fail "the document field does not show"
point=$(witness_point ' input "Устав"')
menus=$(grep -c " menu \[" "$out")
xdotool mousemove "${point%,*}" "${point#*,}" click 3
wait_lines "$out" " menu [" $((menus + 1)) || fail "no design menu on the document field"
design_menu_item "Свойства сущности"
wait_lines "$out" 'dialog TSEPropDialog' 1 || fail "no property dialog of the document field"
point=$(witness_point '["Метод получения данных"')
click "${point%,*}" "${point#*,}"
wait_lines "$out" '[tab "Действия" ' 1 || fail_seen "the property dialog shows no value-source page"
point=$(witness_point '[tab "Действия"')
click "${point%,*}" "${point#*,}"
wait_lines "$out" '[action "Поместить новый документ" off ' 1 || fail_seen "the actions' tab lists no new document action"
point=$(witness_point '[action "Поместить новый документ" off')
xdotool mousemove "${point%,*}" "${point#*,}" click --repeat 2 --delay 80 1
wait_lines "$out" '[action "Поместить новый документ" on ' 1 || fail_seen "the double click did not switch the action on"
point=$(witness_point '[button "Ок"' 'dialog TSEPropDialog')
click "${point%,*}" "${point#*,}"
wait_last "$shown [Режим редакции]" || fail_seen "the property dialog did not close"
designer_publishes designer 6 fields

designer_at_desktop designer-again Фирмы
wait_lines "$out" "entities 6" 1 || fail "the placed fields are gone after the restart"
exit_through designer_exit_tool 1 designer-again

# --- a user of the published desktop sees both placed fields, types the date and finds it after a restart ---
add_desktop_user Фирмы
user_at_desktop user Фирмы
wait_lines "$out" "entities 6" 1 || fail "user: the desktop lacks the placed fields"
wait_lines "$out" ' input "Основан" ' 1 || fail "user: the date field does not show"
last_has 'External Val' && fail_seen "user: the empty document field shows the atom's text"
point=$(witness_point ' input "Основан"')
click "${point%,*}" "${point#*,}"
xdotool type --delay 100 "01.02.2020"
sleep 1
xdotool key Return
wait_lines "$out" 'field "1.2.2020" ' 1 || fail_seen "user: the typed date does not show as 1.2.2020"
exit_through exit_tool 1 user

user_at_desktop user-again Фирмы
wait_lines "$out" ' input "Основан" ' 1 || fail "user-again: the date field does not show"
wait_last 'field "1.2.2020" ' || fail_seen "user-again: the typed date is not 1.2.2020 after the restart"
# The user puts a document in through the field's button and the file dialog; it shows by its
# name, also after a restart.
printf 'Устав фирмы\n' >"$work/ustav.txt"
wait_lines "$out" '[button "Поместить новый документ" ' 1 || fail_seen "user-again: the document field has no button for a new document"
point=$(witness_point '[button "Поместить новый документ"')
click "${point%,*}" "${point#*,}"
choose_path Open "$work/ustav.txt"
wait_lines "$out" 'field "ustav.txt" ' 1 || fail_seen "user-again: the new document does not show by its name"
exit_through exit_tool 1 user-again

user_at_desktop user-third Фирмы
wait_lines "$out" ' input "Устав" ' 1 || fail "user-third: the document field does not show"
wait_last 'field "ustav.txt" ' || fail_seen "user-third: the document is not in the field after the restart"
wait_last 'field "1.2.2020" ' || fail_seen "user-third: the date is not 1.2.2020"
exit_through exit_tool 1 user-third

[ "$failures" -eq 0 ] || exit 1
echo "date and document placed through the wizard: passed"

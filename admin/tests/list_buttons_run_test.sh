#!/usr/bin/env bash
# The delete button of a list of objects placed through the design menu in the real program on a
# real X server with a window manager (openbox), driven by xdotool mouse and keys only, over a real
# store and through a restart. The store is blob_program_store's firms' store: the desktop "Фирмы"
# over the list of firms (a grid of their names and a field), the firm "Ромашка". The designer logs
# in, chooses the desktop, turns design mode on and places "Удалить" below the grid from the design
# menu opened where it goes; placed so it is bound to the desktop's own source "Суперкласс", and
# its property dialog binds it to the grid's list "Фирмы". The mode tool turns run mode on. With
# the forms published (the administrator's copy of ScenarioDesigner.stg to Scenario.stg) a user of
# the desktop finds the button; "Удалить" asks about the firm by its name, and Yes takes the firm
# out of the list, also after a restart.
# The program's witness (QX_TEST_WITNESS) tells what shows, the open menu, the placed entities'
# count and the grid's current row, and pictures each step.
#
# Usage: list_buttons_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <blob_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: a placed button's
# top left at the point of the right click that placed it (300,560), its face 15 to the right and
# 8 below. The question box opens beside the button, Yes focused.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

make_store QX_FIRMS_DOCUMENT_STORE 'MakeFirmsDocumentStore.*'

# One button placed at $1,$2 from the design menu's item $3; $4 the count of the desktop's
# entities afterwards.
place_button() {
  local menus
  menus=$(grep -c " menu \[" "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no design menu at $1,$2"; return; }
  design_menu_item "$3" || return
  wait_lines "$out" "$shown [Режим редакции]" 1 && wait_lines "$out" "entities $4" 1 || fail "$3 was not placed"
}

# The button whose face is at $1,$2 bound to the source "Фирмы": its design menu's "Свойства
# сущности", the page "Общие свойства", the source combo's button, "Фирмы" in its list, Ok.
bind_to_firms() {
  local menus point dialogs
  menus=$(grep -c " menu \[" "$out")
  dialogs=$(grep -c "dialog TSEPropDialog" "$out")
  sleep 1
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no design menu on the button at $1,$2"; return; }
  design_menu_item "Свойства сущности" || return
  wait_lines "$out" "dialog TSEPropDialog" $((dialogs + 1)) || { fail "no property dialog of the button at $1,$2"; return; }
  wait_last '["Общие свойства"' || { fail_seen "the property dialog has no common page"; return; }
  point=$(witness_point '["Общие свойства"' 'dialog TSEPropDialog')
  click "${point%,*}" "${point#*,}"
  wait_last '[edit "Суперкласс" ' || fail_seen "the button at $1,$2 is not bound to the desktop's own source"
  point=$(grep -aF 'dialog TSEPropDialog' "$out" | tail -1 | grep -o '\[edit "Суперкласс" [0-9]*,[0-9]*\] button [0-9]*,[0-9]*' | sed 's/.* button //')
  click "${point%,*}" "${point#*,}"
  wait_last ' dropped [' || { fail_seen "the source combo did not drop down"; return; }
  point=$(witness_point '["Фирмы" ' ' dropped ')
  click "${point%,*}" "${point#*,}"
  wait_last '[edit "Фирмы" ' || fail_seen "the source Фирмы was not chosen"
  point=$(witness_point '[button "Ок"' 'dialog TSEPropDialog')
  click "${point%,*}" "${point#*,}"
  wait_last "$shown [Режим редакции]" || fail_seen "the property dialog did not close"
}

designer_designs_desktop designer Фирмы
grep -F "$shown [Режим редакции]" "$out" | grep -qF "entities 2" || fail "the desktop does not start with its grid and field"
place_button 300 560 'Кнопка "Удалить"' 3
bind_to_firms 315 568
designer_publishes designer 3 button

add_desktop_user Фирмы
user_at_desktop user Фирмы
wait_lines "$out" "entities 3 grid row 1 [Ромашка]" 1 || fail_seen "user: the desktop lacks the buttons or the firm"
click 60 91  # the grid's row "Ромашка"
boxes=$(grep -c "witness: dialog TQXMessageBox" "$out")
click 315 568  # Удалить
wait_lines "$out" "witness: dialog TQXMessageBox" $((boxes + 1)) || fail_seen "user: \"Удалить\" asked no question"
xdotool key Return  # Yes, the box's first button, has the focus
wait_last "$desktop" || fail_seen "user: the question did not close"
# The field below the grid shows the current firm's second "Квартал": 220 for "Ромашка", 0 with no firm.
wait_last 'grid columns ["Название"] field "0" ' || fail_seen "user: the field does not show the list without the firm"
last_has "[Ромашка]" && fail_seen "user: the deleted firm still shows in the list"
exit_through exit_tool $((boxes + 2)) user

user_at_desktop user-again Фирмы
wait_lines "$out" 'entities 3 grid columns ["Название"] field "0" ' 1 || fail_seen "user-again: the desktop lacks the button, or the field shows firms"
last_has "[Ромашка]" && fail_seen "user-again: the deleted firm is back in the list after the restart"
exit_through exit_tool 1 user-again

[ "$failures" -eq 0 ] || exit 1
echo "delete button placed through the design menu: passed"

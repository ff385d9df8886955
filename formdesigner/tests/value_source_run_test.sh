#!/usr/bin/env bash
# A placed field's value source changed in the real program on a real X server with a window
# manager (openbox), driven by xdotool mouse and keys only, over a real store and through a
# restart. The store is field_program_store's with its field on the element "Первый" of the firm's
# array attribute "Квартал" (110); the firm "Ромашка" holds 110, 220, 330. The designer chooses the
# desktop "Фирмы" in the desktop list, where the field shows 110, and turns design mode on with F5.
# The right button on the field opens its design menu; "Свойства сущности" opens the entity
# property dialog, and on its page "Метод получения данных" the button of the field "Атрибут"
# opens the entity selection over the firm's class. There the element "Второй" is reached by keys
# alone (Down to "Квартал", Right opens it into its elements, Down to "Второй") and Enter chooses
# it; Ok applies the page, F5 turns run mode on and the field shows 220. The designer ends the
# program; the forms are published (ScenarioDesigner.stg copied to Scenario.stg, the
# administrator's step). Started again, the designer's desktop "Фирмы" shows 220, and so does a
# user's, through a restart of its own. The program's witness (QX_TEST_WITNESS) tells what shows:
# the design menu's items, the dialogs' rows, edits and buttons with the screen points of their
# centres, and the text of the focused edit. The menu item and the dialogs' rows, fields and
# buttons are clicked at the points the witness gave.
#
# Usage: value_source_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The field's middle is at 120,191 on a 1024x768 screen; the login, the desktop list and the Yes of
# the exit question are clicked by the run library's helpers at their own places.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIELD_ELEMENT=1 QX_FIELD_STORE="$folder" "$store_tool" \
  >"$work/make.out" 2>&1 || { cat "$work/make.out"; fail "the store was not made"; exit 1; }

firms="desktop \"Рабочий стол \"Фирмы\"\" $designer_head"
props='witness: dialog TSEPropDialog'
choice='witness: dialog TOMSelectEntityDialog'

# The screen point the witness gave last in a line holding $1 (fixed text) right after the text
# $2 (a grep pattern), as "x y".
point_in() { grep -F -- "$1" "$out" | tail -1 | grep -o -- "$2 [0-9]*,[0-9]*" | tail -1 | sed 's/.* //; s/,/ /'; }
# The count of the witness's lines so far.
seen_count() { grep -c '^witness: ' "$out"; }
# The key $1 to the main window, then the witness's next line waited for.
key_seen() {
  local seen
  seen=$(seen_count)
  xdotool key "$1"
  wait_lines "$out" "witness: " $((seen + 1))
}
# The rows of the entity selection's tree as the witness gave them last, one a line, a selected
# one ending in " *".
choice_rows() {
  grep -F -- "$choice" "$out" | tail -1 | sed 's/.*\[tree //' | grep -o '\["[^"]*"\( \*\)\?' | sed 's/^\["//; s/"//'
}
# Down from the selected row of the entity selection until the row $1 is reached (the witness's
# rows give how far), each key waited for. A row that cannot be chosen (an array attribute itself)
# is not marked selected when the keys reach it: $2 names the row the keys stand on then.
down_to_row() {
  local rows from to
  rows=$(choice_rows)
  from=$(printf '%s\n' "$rows" | grep -n ' \*$' | cut -d: -f1)
  [ -z "$from" ] && [ $# -gt 1 ] && from=$(printf '%s\n' "$rows" | grep -nxF -- "$2" | cut -d: -f1)
  to=$(printf '%s\n' "$rows" | grep -nxF -- "$1" | cut -d: -f1)
  [ -n "$from" ] && [ -n "$to" ] && [ "$to" -gt "$from" ] || { fail "no row \"$1\" below the selected one: $rows"; return 1; }
  for _ in $(seq $((to - from))); do
    key_seen Down || { fail "Down on the way to \"$1\" changed nothing"; return 1; }
  done
}

# --- the designer chooses the element "Второй" for the field ---
designer_at_desktop designer Фирмы
wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown in run mode"
wait_lines "$out" "edit \"110\"" 1 || fail "the field does not show the element Первый (110) before the change"
main_key F5
wait_lines "$out" "$firms [Режим редакции]" 1 || fail "F5 did not switch to design mode"

xdotool mousemove 120 191 click 3  # the field
wait_lines "$out" " design menu [" 1 || fail "the right button on the field opened no design menu"
click $(point_in " design menu [" '\["Свойства сущности"')
wait_lines "$out" "$props" 1 || fail "\"Свойства сущности\" opened no property dialog"
wait_lines "$out" "$props \"Свойства сущности\"" 1 || fail "the property dialog shows no pages"
click $(point_in "$props" '\["Метод получения данных"\( \*\)\?')
wait_lines "$out" '["Метод получения данных" *' 1 || fail "the value-source page was not chosen"
wait_lines "$out" '[edit "Атрибут"' 1 || fail "the value-source page does not show the kind Атрибут"
wait_lines "$out" '[edit "Квартал:Первый"' 1 || fail "the field Атрибут does not show the element Первый"
click $(point_in "$props" '\[edit "Квартал:Первый" [0-9]*,[0-9]*\] button')
wait_lines "$out" "$choice \"Выбор сущности\"" 1 || fail "the button of Атрибут opened no entity selection"
wait_lines "$out" "$choice" 1 && down_to_row Квартал &&
  key_seen Right && wait_lines "$out" '["Второй"' 1 && down_to_row Второй Квартал ||
  fail "the element Второй was not reached by keys"
wait_lines "$out" '["Второй" *' 1 || fail "the element Второй is not selected"
shown=$(grep -cF "$props" "$out")
xdotool key Return
wait_lines "$out" "$props" $((shown + 1)) || fail "Enter did not end the entity selection"
wait_lines "$out" '[edit "Квартал:Второй"' 1 || fail "the field Атрибут does not show the element chosen"
designs=$(grep -cF "$firms [Режим редакции]" "$out")
click $(point_in "$props" '\[button "Ок"')
wait_lines "$out" "$firms [Режим редакции]" $((designs + 1)) || fail "Ok did not close the property dialog"
runs=$(grep -cF "$firms [Режим исполнения]" "$out")
main_key F5
wait_lines "$out" "$firms [Режим исполнения]" $((runs + 1)) || fail "F5 did not switch back to run mode"
click 120 191
wait_lines "$out" "edit \"220\"" 1 || fail "the field does not show the element Второй (220) after the change"
exit_through designer_exit_tool 1 designer

# The forms published as the designer left them: the administrator's step.
cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"

# --- the designer again: the field kept its element ---
designer_at_desktop designer-again Фирмы
wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown after the restart"
wait_lines "$out" "edit \"220\"" 1 || fail "the field does not show 220 after the restart"
grep -qF "edit \"110\"" "$out" && fail "the field showed 110 after the restart"
exit_through designer_exit_tool 1 designer-again

# --- a user of the published desktop, through a restart ---
add_desktop_user Фирмы
for step in user user-again; do
  user_at_desktop "$step" Фирмы
  wait_lines "$out" "$desktop edit \"220\"" 1 || fail "$step: the field does not show 220"
  exit_through exit_tool 1 "$step"
done

[ "$failures" -eq 0 ] || exit 1
echo "value source end to end: passed"

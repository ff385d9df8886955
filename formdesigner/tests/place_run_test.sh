#!/usr/bin/env bash
# Entities placed through the placing wizard in the real program on a real X server with a window
# manager (openbox), driven by xdotool mouse and keys only, over a real store and through a
# restart. The store is field_program_store's: a desktop "Фирмы" over the list of firms (a grid of
# their names and a field), the firm "Ромашка". The designer logs in, chooses the desktop in the
# desktop list, turns design mode on and right-clicks the desktop; from the design menu
# "Разместить сущность" opens the wizard, the source "Фирмы" is chosen in its combo, the attribute
# "Название" as a text field, and Ok places the field with its caption label at the clicked point.
# A second placing puts the reference "Город" beside it, as the wizard first offers it: a class icon
# with its caption label. The mode tool turns run mode on: the placed field shows "Ромашка". After a restart the designer
# finds the placed entities again. The forms are published as the designer's first session left
# them (ScenarioDesigner.stg copied to Scenario.stg, the administrator's step), and a user of the
# desktop sees the placed field with "Ромашка", again after a restart. The program's witness
# (QX_TEST_WITNESS) tells what shows, the open menu and the placed entities' count, and pictures
# each step.
#
# Usage: place_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the desktop list in
# the middle (the user group's first desktop at 608,484, "switch" at 636,428, its close box at
# 697,397), the design menu opens at the top of the screen, its
# items where the witness shows them; the wizard at the top left: its source combo's button at 612,141
# (the second source at 66,190), the entity tree's first row "Название" at 98,192, Ok at 500,493;
# the placed field at 550,409, a question box's Yes at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIELD_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

# --- the designer places a field through the wizard ---
designer_designs_desktop designer Фирмы
grep -F "$shown [Режим редакции]" "$out" | grep -qF "entities 2" || fail "the desktop does not start with its grid and field"
place_through_wizard 500 400 98 192 4 "$shown"  # Название: its field and caption label
place_through_wizard 640 320 98 264 6 "$shown"  # Город: its class icon and caption label
runs=$(grep -cF "$shown [Режим исполнения]" "$out")
designer_mode_tool  # back to run mode
wait_lines "$out" "$shown [Режим исполнения]" $((runs + 1)) || fail "the mode tool did not switch back to run mode"
click 550 409  # the placed field
wait_lines "$out" "edit \"Ромашка\" entities 6" 1 || fail "the placed field does not show the firm's name"
exit_through designer_exit_tool 1 designer

# The forms published as the designer left them: the administrator's step.
cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"

# --- the designer again: the placed entities came back from the store ---
designer_at_desktop designer-again Фирмы
wait_lines "$out" "entities 6" 1 || fail "the placed entities are gone after the restart"
click 550 409
wait_lines "$out" "edit \"Ромашка\" entities 6" 1 || fail "the placed field does not show the firm's name after the restart"
exit_through designer_exit_tool 1 designer-again

# --- a user of the published desktop, through a restart ---
add_desktop_user Фирмы
for step in user user-again; do
  user_at_desktop "$step" Фирмы
  wait_lines "$out" "entities 6" 1 || fail "$step: the user's desktop lacks the placed entities"
  click 550 409
  wait_lines "$out" "$desktop edit \"Ромашка\" entities 6" 1 || fail "$step: the placed field does not show the firm's name"
  exit_through exit_tool 1 "$step"
done

[ "$failures" -eq 0 ] || exit 1
echo "placing wizard end to end: passed"

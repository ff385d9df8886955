#!/usr/bin/env bash
# Undo and redo of a designer's edit and the information on an entity, in the real program on a
# real X server with a window manager (openbox), driven by xdotool mouse and keys only, over a real
# store and through a restart. The store is field_program_store's: a desktop "Фирмы" over the list
# of firms with a grid and a field. The designer chooses the desktop, turns design mode on, waits
# for a snapshot, drags the field away and waits for the next one; Ctrl+U lists two snapshots, the
# second current; Ctrl+Z puts the field back (the list shows the first current), Ctrl+Shift+Z moves
# it again. Ctrl+F1 and a click on the field show "Информация о сущности" with the field's actions
# and its source. After a restart the designer's list starts empty (the undo file lives for one
# session). A user of the desktop gets the information with no action that is disabled. The
# witness (QX_TEST_WITNESS) tells what shows, the list's count and current snapshot with the
# field's centre, the information window's rows, and pictures each step.
#
# Usage: undo_info_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places are those of the program's windows on a 1024x768 screen: the field at 120,191 (the
# grid's firm row at 70,92), dragged to 320,291.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIELD_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

firms="desktop \"Рабочий стол \"Фирмы\"\" $designer_head"
undo_list='window "Список отмены"'
info='window "Информация о сущности" [Entity class] [Label] [Hint] [Список действий]'

start designer
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop over the store"
choose_user_desktop Фирмы
wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown in run mode"
main_key F5
wait_lines "$out" "$firms [Режим редакции]" 1 || fail "F5 did not switch to design mode"
sleep 6  # a snapshot of the desktop as it came
click 120 191  # selects the field
sleep 1
xdotool mousemove 120 191 mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((120 + step * 20)) $((191 + step * 10))
  sleep 0.1
done
xdotool mouseup 1
sleep 6  # the snapshot of the moved field
main_key ctrl+u
wait_lines "$out" "$undo_list 2 at 2 field 321,290" 1 || fail "Ctrl+U did not list two snapshots, the second current"
click 697 417  # the list's close box
main_key ctrl+z
main_key ctrl+u
wait_lines "$out" "$undo_list 2 at 1 field 121,190" 1 || fail "Ctrl+Z did not put the field back"
click 697 417
main_key ctrl+shift+z
main_key ctrl+u
wait_lines "$out" "$undo_list 2 at 2 field 321,290" 2 || fail "Ctrl+Shift+Z did not move the field again"
click 697 417

# --- the entity behind the field ---
main_key ctrl+F1
click 320 291
wait_lines "$out" "$info" 1 || fail "Ctrl+F1 and a click on the field showed no information on it"
grep -aF "$info" "$out" | tail -1 | grep -qF "[Data source]" || fail "the information shows no data source"
grep -aF "$info" "$out" | tail -1
exit_through designer_exit_tool 1 designer >/dev/null

# --- the designer again: the history lived for the one session ---
start designer-again
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop after the restart"
choose_user_desktop Фирмы
wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown after the restart"
main_key F5
wait_lines "$out" "$firms [Режим редакции]" 1 || fail "F5 did not switch to design mode after the restart"
main_key ctrl+u
wait_lines "$out" "$undo_list 1 at 1" 1 || fail "the new session's list does not start with one snapshot"
click 697 417
exit_through designer_exit_tool 1 designer-again >/dev/null

# --- a user of the desktop: the information without disabled actions ---
add_desktop_user Фирмы
start user
login buhgalter Pw12345
desktop="witness: desktop \"Рабочий стол \"Фирмы\"\" $tools"
wait_lines "$out" "$desktop" 1 || fail "user: no user desktop with its tools"
main_key ctrl+F1
click 120 191
wait_lines "$out" "$info" 1 || fail "user: Ctrl+F1 and a click on the field showed no information"
grep -aF "$info" "$out" | tail -1
grep -aF "$info" "$out" | grep -qF " off]" && fail "user: a disabled action is offered"
exit_through exit_tool 1 user >/dev/null

[ "$failures" -eq 0 ] || exit 1
echo "undo and entity information end to end: passed"

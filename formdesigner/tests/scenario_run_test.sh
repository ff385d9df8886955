#!/usr/bin/env bash
# The designer's desktops, run mode, form configurations and quick save through the real program on
# a real X server with a window manager (openbox): scripts/run.sh on a fresh folder, driven by
# xdotool mouse and keys only, through a restart. The designer logs in; Ctrl+D lists the desktops
# (the constructor desktop checked); a new user desktop "Склад" is made from the list's tool bar,
# then chosen: the session shows it in run mode, and F5 switches the mode and back, the mode tool's
# caption following. The configuration editor makes a new configuration below the base and makes
# it current: the desktop "Склад" comes back. Ctrl+S writes the snapshot "снимок" under QuickSave.
# After a restart the list still holds "Склад", and the halt tool ends the program at once. A user of the store with that desktop has neither
# the quick save nor the halt on its tool bar, and Ctrl+S asks nothing. The program's witness
# (QX_TEST_WITNESS) tells what shows and pictures each step.
#
# Usage: scenario_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the desktop list opens
# in the middle (its tool bar's "add user desktop" at 564,432, "switch" at 636,428, its close box
# at 697,397), the configuration editor below its tool, ex pixels to the right of where it stood
# while the tool was fourth on the bar (its "new" at 144,63, "make current" at 324,63, its close
# box at 426,33), a question box's Yes at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
add_user=$3
begin_run "$2" "$4"
folder="$work/fresh"

start_wm || fail "openbox did not start"

list='window "Список рабочих столов"'
editor='window "Конфигурации форм"'
ex=$(($(tool_x "$designer_tools" "Редактор конфигураций форм") - 120))
store_desktop="witness: desktop \"Рабочий стол \"Склад\"\" $designer_head"

exit_yes() {
  designer_exit_tool
  wait_lines "$out" "witness: dialog TQXMessageBox" "$1" || fail "$2: no exit question"
  click 469 420
  wait_end || fail "$2: the program did not end cleanly"
  cat "$out"
}

# --- the designer on a fresh folder ---
start designer
login designer ""
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop"
main_key ctrl+d
wait_lines "$out" "$list [Конструкторские] [Рабочий стол конструктора *]" 1 || fail "Ctrl+D listed no desktops"
click 564 432  # add a user desktop
wait_lines "$out" "witness: dialog TQXInputDialog" 1 || fail "no name asked for the new desktop"
sleep 0.3
click 710 429  # into the name's edit: typed before the edit has the focus, letters are lost under load
xdotool key ctrl+a
type_letters С к л а д
xdotool key ctrl+Return
wait_lines "$out" "$list [Конструкторские] [Рабочий стол конструктора *] [Пользовательские] [Склад]" 1 ||
  fail "the new desktop is not listed unchecked under its group"
click 636 428  # switch to the selected desktop
wait_lines "$out" "$store_desktop [Режим исполнения]" 1 || fail "the chosen desktop is not shown in run mode"
grep -F "$store_desktop [Режим исполнения]" "$out" | grep -qF "[Рабочий стол конструктора] [Пользовательские] [Склад *]" ||
  fail "the list does not check the chosen desktop alone"
click 697 397  # the list closed
wait_lines "$out" "$store_desktop [Режим исполнения] [Редактор конфигураций форм] [Быстрое сохранение] [Редактор свойств] [Анализ модели] [\"Вылет\" из приложения] [Информация исполнения] [Импорт данных] [Список классов] [Настройка приложения] [Выйти из приложения] [Завершить сеанс]" 1 ||
  fail "the list did not close"
main_key F5
wait_lines "$out" "$store_desktop [Режим редакции]" 1 || fail "F5 did not switch to design mode"
main_key F5
wait_lines "$out" "$store_desktop [Режим исполнения]" 3 || fail "F5 did not switch back to run mode"
main_key F5
wait_lines "$out" "$store_desktop [Режим редакции]" 2 || fail "F5 did not switch to design mode again"

designer_conf_tool
wait_lines "$out" "$editor [Базовая конфигурация *]" 1 || fail "no configuration editor"
click $((144 + ex)) 63  # a new configuration below the base
wait_lines "$out" "witness: dialog TConfProps" 1 || fail "no properties of the new configuration"
xdotool key ctrl+Return
wait_lines "$out" "$editor [Базовая конфигурация *] [Новая конфигурация]" 1 || fail "the new configuration is not listed"
click $((324 + ex)) 63  # make it current (after new, edit, synchronise, group copy, delete)
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no question before the switch"
click 469 420
wait_lines "$out" "$editor [Базовая конфигурация] [Новая конфигурация *]" 1 || fail "the new configuration is not current"
grep -F "$editor [Базовая конфигурация] [Новая конфигурация *]" "$out" | grep -qF "$store_desktop" ||
  fail "the desktop did not come back after the switch"
click $((426 + ex)) 33  # the editor closed: it covers the tool bar's right part

main_key ctrl+s
wait_lines "$out" "witness: dialog TQXInputDialog" 2 || fail "Ctrl+S asked for no name"
sleep 0.3
click 710 428  # into the name's edit
xdotool key ctrl+a
type_letters с н и м о к
xdotool key ctrl+Return
snapshot="$folder/QuickSave/снимок"
for _ in $(seq 300); do
  [ -s "$snapshot/ScenarioDesigner.stg" ] && break
  sleep 0.1
done
[ -s "$snapshot/Meta/MetaLocal.xml" ] || fail "the snapshot has no metadata image"
[ -s "$snapshot/ScenarioDesigner.stg" ] || fail "the snapshot has no form store"
ls -R "$folder/QuickSave"
exit_yes 2 designer

# --- the designer again, after the restart ---
start designer-again
login designer ""
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop after the restart"
main_key ctrl+d
wait_lines "$out" "$list [Конструкторские] [Рабочий стол конструктора *] [Пользовательские] [Склад]" 1 ||
  fail "the new desktop is gone after the restart"
click 697 397  # the list closed
designer_halt_tool  # the program ends at once, asking nothing
wait_end || fail "the halt did not end the program with code 0"
grep -qF "witness: dialog TQXMessageBox" "$out" && fail "the halt asked a question"
cat "$out"

# --- a user of the store: neither the quick save nor the halt ---
add_store_user
start user
login kladovshik Pw12345
user_desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"
wait_lines "$out" "$user_desktop" 1 || fail "no user desktop with the user's tools alone"
main_key ctrl+s
sleep 1
grep -qF "witness: dialog TQXInputDialog" "$out" && fail "Ctrl+S asked for a name in a user's session"
exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no exit question"
click 469 420
wait_end || fail "Yes to the exit question did not end the user's program cleanly"
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "scenario control end to end: passed"

#!/usr/bin/env bash
# A form moved between form configurations through the real program on a real X server with a
# window manager (openbox): scripts/run.sh on a fresh folder, driven by xdotool mouse and keys only,
# through a restart. The designer makes a configuration with a store file of its own in the
# configuration editor and makes it current; the new user desktop "Склад" is made there and saved
# by a switch of the mode. From the configuration's properties window (its form list's pop-up
# menu) the desktop is copied into the base, and the synchronisation of the two lists it as equal.
# After the restart the configuration of its own file is current again (the start takes the
# deepest one); with the base made current, its properties window lists the desktop and its
# history names the designer, and the desktop list offers the desktop and shows it. The program's
# witness (QX_TEST_WITNESS) tells what shows and pictures each step.
#
# Usage: conf_copy_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the configuration
# editor below its tool, the windows it opens beside it, all of them ex pixels to the right of the
# places named here, where they were while the tool stood fourth on the bar (its "new" at 144,63, "edit" at 178,63, "synchronise" at 212,63, "make
# current" at 324,63, its close box at 426,33; the base's item at 224,95, the one below it at
# 264,119), the new configuration's own-file box at 158,139, the properties window's form rows (at x 230) from
# 189 down, 24 apart (the base also holds the designer's desktop, made at the first start), the
# desktop list in the middle (its "add user desktop" at 564,432, "switch" at 636,428, its close box
# at 697,397, the second group's desktop at 608,532), the new desktop's name edit at 710,429, a
# question box's Yes at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
begin_run "$2" "$4"
folder="$work/fresh"

start_wm || fail "openbox did not start"

editor='window "Конфигурации форм"'
props='window "Свойства конфигурации"'
list='window "Список рабочих столов"'
sync='window "Синхронизация конфигураций"'
history='window "История изменения формы"'
store_desktop='witness: desktop "Рабочий стол "Склад""'
ex=$(($(tool_x "$designer_tools" "Редактор конфигураций форм") - 120))

# Waits up to 60 s until the witness's last line no longer holds the fixed text.
wait_gone() {
  for _ in $(seq 600); do
    grep -F "witness:" "$out" | tail -1 | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 60 s until the witness's last line holds the fixed text.
wait_shown() {
  for _ in $(seq 600); do
    grep -F "witness:" "$out" | tail -1 | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# The pop-up menu of the properties window's form row at y, then its item n (from 1) by the keys:
# a click on the menu's item was not taken reliably.
row_menu() {
  click $((230 + ex)) "$1"
  xdotool mousemove $((230 + ex)) "$1" click 3
  sleep 1
  local i
  for i in $(seq "$2"); do
    xdotool key Down
    sleep 0.3
  done
  xdotool key Return
  sleep 0.6
}
# The configuration at $1,$2 in the editor made current: the question before the switch answered
# Yes; $3 is the editor's rows afterwards.
make_current() {
  local questions
  questions=$(grep -c "witness: dialog TQXMessageBox" "$out")
  click $(($1 + ex)) "$2"
  click $((324 + ex)) 63
  wait_lines "$out" "witness: dialog TQXMessageBox" $((questions + 1)) || { fail "no question before the switch"; return; }
  click 469 420
  wait_shown "$editor $3" || fail "the editor does not show $3 after the switch"
}
# The editor closed by its close box: it covers the right part of the tool bar.
close_editor() {
  click $((426 + ex)) 33
  wait_gone "$editor" || fail "the editor did not close"
}
# The properties window of the configuration at $1,$2 in the editor (open), listing the forms $3;
# a settled window takes the first click.
open_props() {
  click $(($1 + ex)) "$2"
  click $((178 + ex)) 63
  wait_shown "$props $3" || { fail "the properties of the configuration at $1,$2 do not list $3"; return 1; }
  sleep 1.5
}

# --- the designer on a fresh folder: a configuration of its own file, current ---
start designer
login designer ""
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop"
designer_conf_tool
wait_lines "$out" "$editor [Базовая конфигурация *]" 1 || fail "no configuration editor"
click $((144 + ex)) 63  # a new configuration below the base
wait_lines "$out" "witness: dialog TConfProps" 1 || fail "no properties of the new configuration"
click $((158 + ex)) 139  # its own store file
xdotool key ctrl+Return
wait_lines "$out" "$editor [Базовая конфигурация *] [Новая конфигурация]" 1 || fail "the new configuration is not listed"
own_file="$folder/FormsDesigner/Новая конфигурация.stg"
[ -s "$own_file" ] || fail "the new configuration has no store file of its own"
make_current 230 119 "[Базовая конфигурация] [Новая конфигурация *]"
close_editor

# --- a new desktop in it, saved by the switch to run mode ---
add_user_desktop С к л а д
click 636 428  # switch to it
wait_lines "$out" "$store_desktop $designer_head [Режим исполнения]" 1 ||
  fail "the new desktop is not shown in run mode"
click 697 397  # the list closed
main_key F5
wait_lines "$out" '[Режим редакции]' 1 || fail "F5 did not switch to design mode"
main_key F5
wait_lines "$out" "$store_desktop $designer_head [Режим исполнения]" 2 ||
  fail "F5 did not switch back to run mode"

# --- copied into the base from the configuration's properties, then equal in the synchronisation ---
designer_conf_tool
wait_shown "$editor [Базовая конфигурация] [Новая конфигурация *]" || fail "no configuration editor again"
open_props 264 119 "[Суперкласс] [Склад]"
row_menu 213 3  # "Скопировать формы в конфигурацию"
wait_lines "$out" "witness: dialog TConfSelectDialog" 1 || fail "no choice of the target"
xdotool key ctrl+Return  # the base, selected first
wait_lines "$out" 'notice "Скопировано 1 форм в конфигурацию "Базовая конфигурация""' 1 || fail "no notice of the copy"
main_key Escape  # the properties closed
wait_gone "$props" || fail "the properties window did not close"
click $((264 + ex)) 119  # the new configuration, the source
click $((212 + ex)) 63  # synchronise
wait_lines "$out" "witness: dialog TConfSelectDialog" 2 || fail "no choice of the synchronisation's target"
xdotool key ctrl+Return  # the base
wait_shown "$sync [Суперкласс] [Склад equal]" || fail "the synchronisation does not list the desktop as equal"
main_key Escape  # the synchronisation closed
wait_gone "$sync" || fail "the synchronisation window did not close"
close_editor
exit_through designer_exit_tool 2 designer

# --- after the restart: the configuration of its own file is current again; the base made current
# holds the desktop with its history and shows it ---
start designer-again
login designer ""
wait_lines "$out" "witness: desktop" 1 || fail "no desktop after the restart"
designer_conf_tool
wait_shown "$editor [Базовая конфигурация] [Новая конфигурация *]" ||
  fail "the configuration of its own file is not current after the restart"
make_current 224 95 "[Базовая конфигурация *] [Новая конфигурация]"
open_props 224 95 "[Суперкласс] [Рабочий стол конструктора] [Склад]"
click $((230 + ex)) 237  # the desktop's row
xdotool key Return  # its history
wait_shown "$props [Суперкласс] [Рабочий стол конструктора] [Склад *] $history [designer]" || fail "the desktop's history in the base does not name the designer"
main_key Escape  # the history closed
wait_gone "$history" || fail "the history window did not close"
main_key Escape  # the properties closed
wait_gone "$props" || fail "the properties window did not close after the restart"
close_editor
main_key ctrl+d
wait_shown "$list [Конструкторские] [Рабочий стол конструктора *] [Пользовательские] [Склад]" ||
  fail "the base's desktop list does not offer the desktop"
click 608 532  # the desktop
click 636 428  # switch to it
wait_shown "$list [Конструкторские] [Рабочий стол конструктора] [Пользовательские] [Склад *]" && wait_shown "$store_desktop" ||
  fail "the desktop copied into the base is not shown"
click 697 397  # the list closed
wait_gone "$list" || fail "the desktop list did not close"
exit_through designer_exit_tool 1 designer-again

[ "$failures" -eq 0 ] || { grep -F "witness:" "$out" | tail -3; exit 1; }
echo "configuration copy end to end: passed"

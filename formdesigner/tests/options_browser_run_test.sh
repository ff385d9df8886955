#!/usr/bin/env bash
# The application options, the designer menu editor and the object-model browser through the real
# program on a real X server with a window manager (openbox): scripts/run.sh on a fresh folder,
# xdotool clicks and keys. The designer opens the options (Ctrl+Alt+O) and runs "Список классов"
# from the action list (a double click; its row below the data export's and the calculator's), which opens the browser; on the menu page the first entry
# of the form designer's menu ("Исполнение") goes one down and Ok applies it. Ctrl+B opens a browser:
# a new class through "Добавить класс", its forms, the global variables, the grouping "Владение".
# After a log-out and a restart the browser opens in "Владение" and lists the class, and the menu
# keeps its order. A user of the store (Login\LocalLogin) gets the options without the action list
# and the menu editor, and Ctrl+B opens nothing. Over field_program_store's store (a user desktop
# "Фирмы") the designer moves an entry of the form designer's menu the same way; the context menu of
# the desktop in design mode (a right click) then lists it in its new place, again after a restart.
# The program's witness (QX_TEST_WITNESS) tells what shows and pictures each step.
#
# Usage: options_browser_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store>
#        <picture folder>
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
add_user=$3
store_tool=$4
begin_run "$2" "$5"
folder="$work/fresh"

start_wm || fail "openbox did not start"

designer_desktop='witness: desktop "Рабочий стол конструктора" tools:'
options='window "Настройки программы" pages'
browser='window "Браузер объектной модели"'
# The options dialog shows at the top left: its page tree's second page, the menu page's tab of
# the form designer, that tab's "Вниз", its Ok and its close box.
menu_page() { click 120 72; }
form_menu_tab() { click 374 93; }
menu_down() { click 867 146; }
options_ok() { click 760 494; }
# The browser that the action list opens shows behind the options, at the top left (its row lies
# too low for it to show below the row): its close box.
listed_browser_close() { click 685 14; }
# The browser shows at the top left: "Добавить класс", the grouping combo's button, the tabs "Классы",
# "Глобальные переменные" and "Формы", its close box; the creation dialog's Ok.
browser_add() { click 23 66; }
# A grouping chosen in the combo's list (dropped by its button): "Наследование" 0, "Владение" 1.
browser_grouping() {
  click 361 66
  click 150 $((91 + 24 * $1))
}
classes_tab() { click 50 41; }
globals_tab() { click 310 41; }
forms_tab() { click 535 64; }
browser_close() { click 685 14; }
create_ok() { click 183 279; }
# The options (Ctrl+Alt+O) on the menu page's tab of the form designer; $1 names the run in a failure.
open_form_menu() {
  main_key ctrl+alt+o
  wait_lines "$out" "$options" 1 || fail "$1: Ctrl+Alt+O showed no options"
  menu_page
  wait_lines "$out" 'menu "Конструктор"' 1 || fail "$1: the menu page did not show"
  form_menu_tab
  wait_lines "$out" 'menu "Исполнение"' 1 || fail "$1: the form designer's menu did not show"
}
# The entries of the form designer's menu in the last witness line that shows it.
form_menu_rows() {
  grep -F 'menu "Исполнение"' "$out" | tail -1 | sed 's/.*menu "Исполнение"//; s/ \*\]/]/g' | grep -o '\[[^]]*\]' | head -3 | tr -d '\n'
}

# --- the designer on a fresh folder ---
start designer
login designer ""
wait_lines "$out" "$designer_desktop" 1 || fail "no designer's desktop"
grep -F "$designer_desktop" "$out" | head -1 | grep -qF "[Список классов] [Настройка приложения]" ||
  fail "the browser's and the options' tools are not on the designer's tool bar"
main_key ctrl+alt+o
wait_lines "$out" "$options [Список системных действий *] [Настройка меню конструктора]" 1 || fail "Ctrl+Alt+O showed no options"
xdotool mousemove 360 330 click --repeat 2 1  # "Список классов" in the action list (below the export, the system rows and the calculator), run by a double click
sleep 0.4
wait_lines "$out" "$browser" 1 || fail "running \"Список классов\" from the action list opened no browser"
menu_page
wait_lines "$out" 'menu "Конструктор"' 1 || fail "the menu page did not show"
form_menu_tab
wait_lines "$out" 'menu "Исполнение"' 1 || fail "the form designer's menu did not show"
before=$(form_menu_rows)
menu_down
wait_lines "$out" 'menu "Исполнение"' 2 || fail "no change on the form designer's menu"
sleep 1
moved=$(form_menu_rows)
first=$(printf '%s' "$before" | grep -o '\[[^]]*\]' | sed -n 1p)
second=$(printf '%s' "$before" | grep -o '\[[^]]*\]' | sed -n 2p)
[ -n "$first" ] && [ "$(printf '%s' "$moved" | grep -o '\[[^]]*\]' | sed -n 1,2p | tr -d '\n')" = "$second$first" ] ||
  fail "Down did not move the first entry (before: $before, after: $moved)"
options_ok
listed_browser_close
main_key ctrl+b
wait_lines "$out" "$browser grouping \"Наследование\" tab \"Классы\"" 1 || fail "Ctrl+B showed no browser"
browser_add
wait_lines "$out" "witness: dialog TOMClassCreateDialog" 1 || fail "\"Добавить класс\" showed no creation dialog"
create_ok
wait_lines "$out" "[Наследник *]" 1 || fail "the new class is not selected in the tree"
forms_tab
wait_lines "$out" "[Наследник *] forms" 1 || fail "the class's forms did not show"
globals_tab
wait_lines "$out" "tab \"Глобальные переменные\"" 1 || fail "the global variables did not show"
classes_tab
wait_lines "$out" "$browser grouping \"Наследование\" tab \"Классы\"" 2 || fail "the classes did not show again"
browser_grouping 1
wait_lines "$out" "grouping \"Владение\"" 1 || fail "the grouping did not change"
browser_close
designer_logout_tool
wait_lines "$out" "witness: dialog TLoginDialog" 2 || fail "log-out did not bring the dialog back"
click 594 431
wait_end || fail "Cancel did not end the program cleanly"
cat "$out"

# --- the designer again, after the restart ---
start designer-again
login designer ""
wait_lines "$out" "$designer_desktop" 1 || fail "no designer's desktop after the restart"
main_key ctrl+b
wait_lines "$out" "$browser grouping \"Владение\"" 1 || fail "the browser did not keep its grouping"
browser_grouping 0
wait_lines "$out" "grouping \"Наследование\" tab \"Классы\"" 1 || fail "the grouping did not change back"
grep -F "grouping \"Наследование\"" "$out" | tail -1 | grep -qF "[Наследник]" || fail "the new class is gone after the restart"
browser_close
open_form_menu designer-again
sleep 1
[ "$(form_menu_rows | grep -o '\[[^]]*\]' | sed -n 1,2p | tr -d '\n')" = "$second$first" ] ||
  fail "the menu lost its order after the restart: $(form_menu_rows)"
options_ok
designer_logout_tool
wait_lines "$out" "witness: dialog TLoginDialog" 2 || fail "the second log-out did not bring the dialog back"
click 594 431
wait_end || fail "Cancel did not end the program cleanly after the restart"
cat "$out"

# --- a user of the store: neither the action list nor the browser ---
add_store_user
start user
login kladovshik Pw12345
user_desktop='witness: desktop "Рабочий стол "Склад"" tools:'
wait_lines "$out" "$user_desktop" 1 || fail "no user desktop"
grep -F "$user_desktop" "$out" | grep -qF "[Список классов]" && fail "the user's tool bar has the class browser"
main_key ctrl+alt+o
wait_lines "$out" "$options" 1 || fail "Ctrl+Alt+O showed no options to the user"
grep -F "$options" "$out" | grep -qF "Список системных действий" && fail "the user's options list the actions"
grep -F "$options" "$out" | grep -qF "Настройка меню конструктора" && fail "the user's options edit the designer menus"
click 885 14  # the options closed
main_key ctrl+b
sleep 1
grep -qF "$browser" "$out" && fail "Ctrl+B opened a browser in a user's session"
exit_through exit_tool 1 user

# --- the form designer's context menu over a store with a user desktop ---
folder="$work/store"
QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$work" QX_FIELD_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; }
firms="desktop \"Рабочий стол \"Фирмы\"\" $designer_head"
# The desktop's context menu in design mode (a right click at 500,400) for the run $1; Escape closes
# it again.
desktop_menu() {
  local menus
  menus=$(grep -c " design menu \[" "$out")
  xdotool mousemove 500 400 click 3
  wait_lines "$out" " design menu [" $((menus + 1)) || fail "$1: no context menu on the desktop"
  sleep 1
}
close_desktop_menu() {
  xdotool key Escape
  sleep 1
}
# The entries of the last context menu the witness showed, each as [caption], one a line.
desktop_menu_rows() {
  grep -F " design menu [" "$out" | tail -1 | sed 's/.* design menu //' | grep -o '\["[^]]*" [0-9-]*,[0-9-]*\]' |
    sed 's/^\["\(.*\)" [0-9-]*,[0-9-]*\]$/[\1]/'
}
# Whether the context menu last shown lists the entry $1 above the entry $2.
menu_lists_above() {
  local rows upper lower
  rows=$(desktop_menu_rows)
  upper=$(printf '%s\n' "$rows" | grep -nxF -- "$1" | head -1 | cut -d: -f1)
  lower=$(printf '%s\n' "$rows" | grep -nxF -- "$2" | head -1 | cut -d: -f1)
  [ -n "$upper" ] && [ -n "$lower" ] && [ "$upper" -lt "$lower" ]
}
designer_at_desktop store Фирмы
main_key F5
wait_lines "$out" "$firms [Режим редакции]" 1 || fail "store: F5 did not switch to design mode"
desktop_menu store
menu_lists_above "$first" "$second" || fail "store: the context menu does not start in the menu's order: $(desktop_menu_rows | tr -d '\n')"
close_desktop_menu
open_form_menu store
[ "$(form_menu_rows)" = "$before" ] || fail "store: the form designer's menu differs from a fresh folder's: $(form_menu_rows)"
menu_down
wait_lines "$out" 'menu "Исполнение"' 2 || fail "store: no change on the form designer's menu"
sleep 1
[ "$(form_menu_rows | grep -o '\[[^]]*\]' | sed -n 1,2p | tr -d '\n')" = "$second$first" ] ||
  fail "store: Down did not move the first entry: $(form_menu_rows)"
options_ok
desktop_menu store
menu_lists_above "$second" "$first" || fail "store: the context menu does not show the moved entry: $(desktop_menu_rows | tr -d '\n')"
close_desktop_menu
exit_through designer_exit_tool 1 store

designer_at_desktop store-again Фирмы
main_key F5
wait_lines "$out" "$firms [Режим редакции]" 1 || fail "store-again: F5 did not switch to design mode"
desktop_menu store-again
menu_lists_above "$second" "$first" ||
  fail "store-again: the context menu lost the moved entry's place: $(desktop_menu_rows | tr -d '\n')"
close_desktop_menu
exit_through designer_exit_tool 1 store-again

[ "$failures" -eq 0 ] || exit 1
echo "options and browser end to end: passed"

#!/usr/bin/env bash
# A script button placed and its scripts written in the real program on a real X server with a
# window manager (openbox), driven by xdotool mouse and keys only, over a real store and through a
# restart. The store is field_program_store's (the desktop "Фирмы"). The designer turns design mode
# on, right-clicks the desktop and places "Кнопка \"Скрипт\"" from the design menu; the button's own
# menu opens "Свойства сущности" on its page "Скрипт", where the editor holds "local:\main.qxl" and
# its text shows beside the file lists as the dialog opens. A text with an unclosed bracket and F9
# give the parser's message; the bracket closed, F9 says "Синтаксис корректен". A second file
# "local:\b.qxl" is made from the file tree's menu ("Создать файл", the name asked for in "Укажите
# имя нового файла"), opened and written. Ok, run mode, a click on the button runs main.qxl, whose
# notice shows. After a restart local: lists both files, main.qxl shows its text and b.qxl, opened
# again, its own. The program's witness (QX_TEST_WITNESS) tells what shows, the open menu, the
# placed entities' count and the script editor's open files with their texts and the paths its file
# tree lists.
#
# Usage: script_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the design menu opens
# at the top of the screen, its "Кнопка \"Скрипт\"" at 590,750; the placed button at 510,405, its
# menu's "Свойства сущности" at 605,660; in the property dialog the text's first line at 650,131,
# the file tree's tab at 259,131, its drive local: at 300,180 (the menu opened there has "Создать
# файл" at 380,256), the file b.qxl below main.qxl at 320,228, and Ok at 760,613; the mode tool at
# 86,19.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIELD_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

firms="desktop \"Рабочий стол \"Фирмы\"\" $designer_head"
props='witness: dialog TSEPropDialog'

# The designer's desktop "Фирмы" in design mode.
design_firms() {
  login designer Secret7  # the designer's password of the store's configuration
  wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "$1: no designer's desktop"
  choose_user_desktop Фирмы
  wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "$1: the desktop Фирмы is not shown in run mode"
  main_key F5
  wait_lines "$out" "$firms [Режим редакции]" 1 || fail "$1: F5 did not switch to design mode"
}
# The placed button's property dialog through its menu.
open_button_page() {
  local menus dialogs
  menus=$(grep -c " menu \[" "$out")
  dialogs=$(grep -c "$props" "$out")
  xdotool mousemove 510 405 click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no menu over the button"; return; }
  click 605 660  # Свойства сущности
  wait_lines "$out" "$props" $((dialogs + 1)) || { fail "the button's menu opened no property dialog"; return; }
}
# Ok in the property dialog: the desktop in design mode shows again.
close_button_page() {
  local shown
  shown=$(grep -cF "$firms [Режим редакции]" "$out")
  click 760 613  # Ok
  wait_lines "$out" "$firms [Режим редакции]" $((shown + 1))
}

# The main script: typed without its closing bracket first, so that F9 finds the error.
main_start="USE DIALOGS; DIALOGS::HINTINFO('main.qxl ran'"
main_text="$main_start)"
second_text='1 + 2'
# A second file "b.qxl" made in "local:" from the file tree's menu ("Создать файл", its name asked
# for in "Укажите имя нового файла"), opened with Enter and written.
new_file() {
  local menus
  click 259 131  # the file tree's tab
  click 300 180  # local:
  menus=$(grep -c " menu \[" "$out")
  xdotool mousemove 300 180 click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no menu over the file tree"; return; }
  click 380 256  # Создать файл
  wait_lines "$out" "witness: dialog TQXInputDialog" 1 || { fail "no name asked for the new file"; return; }
  xdotool type --delay 50 "b.qxl"
  sleep 0.5
  xdotool key ctrl+Return  # Ok
  wait_lines "$out" "files [file:] [local:] [local:\\main.qxl] [local:\\b.qxl] [work:]" 1 ||
    { fail "the file tree does not list the new file in local:"; return; }
  click 320 228  # b.qxl
  xdotool key Return  # Открыть файл
  wait_lines "$out" "script [local:\\main.qxl \"$main_text\"] [local:\\b.qxl \"\" *]" 1 ||
    { fail "the new file was not opened beside main.qxl"; return; }
  click 650 131
  xdotool type --delay 50 "$second_text"
  wait_lines "$out" "[local:\\b.qxl \"$second_text\" *]" 1 || fail "the new file's text is not its page's"
}

# After the restart: local: expanded in the file tree lists both files; b.qxl opened shows its text.
open_second_file_again() {
  click 259 131  # the file tree's tab
  click 300 180  # local:
  xdotool key Right
  wait_lines "$out" "files [file:] [local:] [local:\\main.qxl] [local:\\b.qxl] [work:]" 1 ||
    { fail "local: does not list both files after the restart"; return; }
  click 320 228  # b.qxl
  xdotool key Return  # Открыть файл
  wait_lines "$out" "script [local:\\main.qxl \"$main_text\"] [local:\\b.qxl \"$second_text\" *]" 1 ||
    fail "the new file's text is not kept through the restart"
}

# --- the designer places a script button and writes its script ---
start designer
design_firms designer
grep -F "$firms [Режим редакции]" "$out" | grep -qF "entities 2" || fail "the desktop does not start with its grid and field"
xdotool mousemove 500 400 click 3
wait_lines "$out" " menu [" 1 || fail "no design menu"
design_menu_item 'Кнопка "Скрипт"'
wait_lines "$out" "entities 3" 1 || fail "the design menu's item placed no button"
open_button_page
wait_lines "$out" "$props script [local:\\main.qxl \"\" *] files [file:] [local:] [work:]" 1 || fail "the button's page shows no empty main script"
click 650 131
xdotool type --delay 50 "$main_start"
sleep 0.5
xdotool key F9
wait_lines "$out" "notice \"Ожидается \")\"\"" 1 || fail "F9 did not tell the syntax error"
click 650 131
xdotool key End
xdotool type --delay 50 ")"
sleep 0.5
xdotool key F9
wait_lines "$out" "script [local:\\main.qxl \"$main_text\" *] files" 1 || fail "the mended text is not the page's"
wait_lines "$out" "notice \"Синтаксис корректен\"" 1 || fail "F9 did not find the mended text correct"
new_file
close_button_page || fail "Ok did not close the property dialog"
runs=$(grep -cF "$firms [Режим исполнения]" "$out")
designer_mode_tool  # run mode
wait_lines "$out" "$firms [Режим исполнения]" $((runs + 1)) || fail "the mode tool did not switch to run mode"
click 510 405  # the button runs its script
wait_lines "$out" "notice \"main.qxl ran\"" 1 || fail "the button's script showed no notice"
exit_through designer_exit_tool 1 designer

# --- the designer again: both files came back from the store ---
start designer-again
design_firms designer-again
wait_lines "$out" "entities 3" 1 || fail "the placed button is gone after the restart"
open_button_page
wait_lines "$out" "$props script [local:\\main.qxl \"$main_text\" *] files [file:] [local:] [work:]" 1 || fail "the button's script is not kept through the restart"
open_second_file_again
close_button_page || fail "Ok did not close the property dialog after the restart"
exit_through designer_exit_tool 1 designer-again

[ "$failures" -eq 0 ] || exit 1
echo "script button end to end: passed"

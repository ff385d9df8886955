#!/usr/bin/env bash
# The data-source properties dialog and the variables pages through the real program on a real X
# server with a window manager (openbox), driven by xdotool mouse and keys only, over
# field_program_store's store (a desktop "Фирмы" over the list source "Фирмы"). The designer
# chooses the desktop, turns design mode on and right-clicks it; the design menu's
# "Предоставляемые источники данных" lists the desktop's sources, and "Свойства" on the source
# opens "Свойства источника данных": its seven pages in order, the variables page with the
# commands of a source's variables and without "Создать глобальную переменную". Cancel leaves the
# list; opened again, the source renamed on "Основные" and Ok: the list shows the new name; Escape
# closes the list. Ctrl+B opens the object-model browser, whose "Глобальные
# переменные" shows the session's variables. The program's witness (QX_TEST_WITNESS) tells what
# shows, with the screen points of the dialogs' rows, tools and buttons, and pictures each step.
#
# Usage: ds_props_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places clicked that the witness does not tell: the desktop at 500,400; the browser at the top
# left, its tab "Глобальные переменные" at 310,41 and its close box at 685,14.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$work" QX_FIELD_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

firms="desktop \"Рабочий стол \"Фирмы\"\" $designer_head"
list='witness: dialog TDSListDialog'
props='witness: dialog TDSPropsDialog "Свойства источника данных"'
browser='window "Браузер объектной модели"'
pages='["Основные"]["Дополнительные"]["Список объектов"]["Доп. настройка атрибутов"]["Зависимости"]["Список переменных"]["Фильтр"]'

# The screen point "x y" of the first element of the witness's last line holding $1 whose words
# begin with $2 (as '[tool "Свойства"' or '["Фирмы'); empty when none.
point_of() {
  grep -F -- "$1" "$out" | tail -1 | grep -oF -- "$2" >/dev/null || return 0
  grep -F -- "$1" "$out" | tail -1 | awk -v start="$2" '{
    at = index($0, start); if (at == 0) exit
    rest = substr($0, at + length(start))
    if (match(rest, /[0-9]+,[0-9]+\]/)) { p = substr(rest, RSTART, RLENGTH - 1); sub(",", " ", p); print p }
  }'
}
# A click at the point of point_of $1 $2; $3 names it in a failure.
click_seen() {
  local at
  at=$(point_of "$1" "$2")
  [ -n "$at" ] || { fail "$3: the witness shows no $2"; return 1; }
  # shellcheck disable=SC2086
  click $at
}
# The captions of the first tree of the witness's last line holding $1, each as ["caption"].
first_tree_rows() {
  grep -F -- "$1" "$out" | tail -1 | sed 's/.*\[tree //; s/\]\] .*/]/; s/\]\]$/]/' | grep -o '\["[^"]*"' | sed 's/$/]/' | tr -d '\n'
}

designer_at_desktop designer Фирмы
wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown in run mode"
main_key F5
wait_lines "$out" "$firms [Режим редакции]" 1 || fail "F5 did not switch to design mode"

# The design menu's list of the desktop's sources.
menus=$(grep -c " design menu \[" "$out")
xdotool mousemove 500 400 click 3
wait_lines "$out" " design menu [" $((menus + 1)) || fail "no design menu on the desktop"
sleep 1
click_seen " design menu [" '["Предоставляемые источники данных"' "the design menu" &&
  wait_lines "$out" "$list" 1 || fail "the design menu's \"Предоставляемые источники данных\" showed no list of sources"
sleep 1
click_seen "$list" '["Фирмы' "the list of sources"
wait_lines "$out" "$list" 2 && sleep 1
grep -F "$list" "$out" | tail -1 | grep -qF '["Фирмы' || fail "the list does not show the source Фирмы"
at=$(point_of "$list" '[button "Свойства"')
[ -n "$at" ] || at=$(point_of "$list" '[tool "Свойства источника данных"')
if [ -n "$at" ]; then
  # shellcheck disable=SC2086
  click $at
else
  fail "the list shows no \"Свойства\""
fi
wait_lines "$out" "$props" 1 || fail "\"Свойства\" opened no data-source properties dialog"
sleep 1
[ "$(first_tree_rows "$props")" = "$pages" ] ||
  fail "the dialog's pages are not the seven in order: $(first_tree_rows "$props")"

# The variables page: a source's commands, none for a new global variable.
shown=$(grep -cF "$props" "$out")
click_seen "$props" '["Список переменных"' "the page list"
wait_lines "$out" '["Список переменных" *' 1 || fail "the variables page was not chosen"
sleep 1
vars=$(grep -F '["Список переменных" *' "$out" | tail -1)
for command in "Создать локальную переменную" "Добавить существующую глобальную переменную" \
  "Добавить ссылку на глобальную переменную" "Удалить переменную" "Изменить переменную"; do
  printf '%s' "$vars" | grep -qF "[tool \"$command\"" || fail "the variables page lacks \"$command\""
done
printf '%s' "$vars" | grep -qF '[tool "Создать глобальную переменную"' && fail "a source's variables page offers a new global variable"
[ "$(grep -cF "$props" "$out")" -gt "$shown" ] || fail "the witness saw no change on the dialog"

# Cancel, then the list's close box.
lists=$(grep -c "witness: dialog TDSListDialog" "$out")
click_seen '["Список переменных" *' '[button "Отмена"' "the dialog"
wait_lines "$out" "$list" $((lists + 1)) || fail "Cancel did not bring the list back"
sleep 1
grep "witness: " "$out" | tail -1 | grep -qF "TDSPropsDialog" && fail "the dialog is still shown after Cancel"

# Opened again, the source renamed on "Основные": Ok writes the name, and the list shows it.
props_shown=$(grep -cF "$props" "$out")
click_seen "$list" '[tool "Свойства источника данных"' "the list of sources again"
wait_lines "$out" "$props" $((props_shown + 1)) || fail "\"Свойства\" did not open the dialog again"
sleep 1
click_seen "$props" '["Основные"' "the page list"
wait_lines "$out" '["Основные" *' 1 || fail "the main page was not chosen"
sleep 1
click_seen '["Основные" *' '[edit "Фирмы"' "the main page"
xdotool key ctrl+a
xdotool type --delay 100 "Firms2"
sleep 1
lists=$(grep -c "witness: dialog TDSListDialog" "$out")
click_seen '["Основные" *' '[button "Ок"' "the dialog"
wait_lines "$out" "$list" $((lists + 1)) || fail "Ok did not bring the list back"
sleep 1
grep -F "$list" "$out" | tail -1 | grep -qF '["Firms2 Фирма ' || fail "the list does not show the renamed source"
desks=$(grep -cF "$firms [Режим редакции]" "$out")
xdotool key Escape
wait_lines "$out" "$firms [Режим редакции]" $((desks + 1)) || fail "Escape did not close the list of sources"

# The class browser's global variables.
main_key ctrl+b
wait_lines "$out" "$browser" 1 || fail "Ctrl+B showed no browser"
sleep 1
click 310 41
wait_lines "$out" "$browser grouping \"Наследование\" tab \"Глобальные переменные\"" 1 ||
  fail "the browser's \"Глобальные переменные\" did not show"
click 685 14
exit_through designer_exit_tool 1 designer

[ "$failures" -eq 0 ] || exit 1
echo "data-source properties end to end: passed"

#!/usr/bin/env bash
# The data import in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. import_program_store makes
# a store with the model of goods and cities and no objects; the table file python_csv.txt (written
# by Python's csv module) lies in the store's folder "data". The designer logs in, opens the import
# window with Ctrl+Alt+I, points it at the data and adds the table (paths typed into the file
# dialogs), builds the scheme with the menus and the choice dialogs (the goods' class, the code as
# the unique column, the name), synchronises and imports, and ends the program; the store, read by
# the tool, holds the four goods. Started again, the same scheme finds every row's object, and with
# the found rows passed over a full import makes no second good. Each step is pictured by the
# witness.
#
# Usage: import_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <import_program_store> <picture folder>
# The places clicked are the centres the witness tells for the import window's tools, tree rows,
# column headers and menu items.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_IMPORT_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
mkdir -p "$folder/data"
cp "$(dirname "$0")/fixtures/python_csv.txt" "$folder/data/"
table="$folder/data/python_csv.txt"

# The centre the witness last told for the fixed text that ends just before it (e.g. '[tool "Добавить таблицу"').
point_of() {
  grep -F -- "$1" "$out" | tail -1 | awk -v key="$1" '{ i = index($0, key); rest = substr($0, i + length(key)); if (match(rest, /^[^0-9]*[0-9]+,[0-9]+/)) { s = substr(rest, 1, RLENGTH); sub(/^[^0-9]*/, "", s); print s } }'
}
click_at() {
  local at
  at=$(point_of "$1")
  [ -n "$at" ] || { fail "$2: no point for $1"; return 1; }
  click "${at%,*}" "${at#*,}"
}
# The path typed whole into the file dialog's name line; Enter once the witness shows it there.
choose_path() {
  wait_lines "$out" "file dialog \"$1\"" 1 || { fail "no file dialog \"$1\""; return 1; }
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$2"
  wait_lines "$out" "file dialog \"$1\" name \"$2\"" 1 || fail "the path did not reach the name line of \"$1\""
  xdotool key Return
}

right_click_at() {
  local at
  at=$(point_of "$1")
  [ -n "$at" ] || { fail "$2: no point for $1"; return 1; }
  local x=${at%,*}
  [ "$x" -gt 880 ] && x=880  # a header wider than the page's view is taken at its visible part
  xdotool mousemove "$x" "${at#*,}" click 3
  sleep 0.4
}
# The item $2 of the menu opened with the right button on $1.
menu_item() {
  local menus
  menus=$(grep -cF -- 'menu ["' "$out")
  right_click_at "$1" "menu of $1"
  wait_lines "$out" 'menu ["' $((menus + 1)) || fail "no menu on $1"
  wait_lines "$out" "[\"$2\" " 1 || fail "no item $2 on $1"
  click_at "[\"$2\" " "$2"
}
# In the choice dialog $1 that shows over the window: the branch $2 opened (empty: none), the row
# $3 chosen, then "Ок".
choose_row() {
  wait_lines "$out" " over $1" 1 || { fail "no choice dialog $1"; return 1; }
  if [ -n "$2" ]; then
    click_at "[\"$2\" " "branch $2"
    xdotool key Right
  fi
  wait_lines "$out" "[\"$3\" " 1 || fail "$1: no row $3"
  click_at "[\"$3\" " "row $3"
  wait_lines "$out" "[\"$3\" * " 1 || fail "$1: the row $3 was not selected"
  click_at '[button "Ок"' "Ok of $1"
}
# The scheme over the table in the window just opened: the data path and the table (paths typed),
# the goods' class, the code (unique) and the name; then the synchronisation.
build_scheme() {
  wait_lines "$out" 'dialog TQXImportDataDialog "Новое задание - Импорт данных' 1 || fail "$1: Ctrl+Alt+I did not open the import window"
  click_at '[tool "Открыть данные"' "open data"
  choose_path "Открытие данных для импорта" "$table"
  wait_lines "$out" "Импорт данных / $folder/data" 1 || fail "$1: the data path was not taken"
  click_at '[tool "Добавить таблицу"' "add"
  choose_path "Добавление таблицы" "$table"
  wait_lines "$out" '[tree ["python_csv' 1 || fail "$1: the table was not added"
  menu_item '["python_csv" * ' "Назначить класс"
  choose_row TQXTypeHierarchySelectDialog "Стандартный класс" "Товар"
  wait_lines "$out" '[tree ["Товар' 1 || fail "$1: the goods' class was not assigned"
  menu_item '[column "Код' "Ассоциировать с атрибутом"
  choose_row TOMSelectEntityDialog "" "Код"
  menu_item '[column "Наименование' "Ассоциировать с атрибутом"
  choose_row TOMSelectEntityDialog "" "Имя"
  menu_item '[column "Код' "Значение колонки уникально"
  click_at '[tool "Cинхронизация"' "synchronise"
  wait_lines "$out" '[tree ["Товар <U>' 1 || fail "$1: the code is not the unique column after the synchronisation"
}
# What the store holds, read by the store tool: one line per good.
stored_goods() {
  QT_QPA_PLATFORM=offscreen QX_IMPORT_STORE="$folder" "$store_tool" --gtest_filter=ReadImportProgramStore.InFolder >"$work/read.out" 2>&1 ||
    { cat "$work/read.out"; fail "the store could not be read"; }
  grep '^good: ' "$work/read.out"
}
goods='good: Молоко «Домик» | 1 | -
good: Хлеб ржаной | 2 | -
good: Сыр №5 | 3 | -
good: Ёлочные игрушки | 4 | -'


start designer1
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "no designer's desktop"
click 500 400
xdotool key ctrl+alt+i
build_scheme designer1
click_at '[tool "Полный импорт"' "full import"
wait_lines "$out" '[row "::::res>ok: 4"' 1 || fail "designer1: the full import did not import the rows"
# The window closed, the program ended.
click_at '[tool "Закрыть"' "close the import window"
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 2 || fail "designer1: the import window did not close"
exit_through designer_exit_tool 1 designer1
[ "$(stored_goods)" = "$goods" ] || fail "designer1: the store holds $(stored_goods)"

# Started again: the same scheme finds every row's object; a full import makes no second good.
start designer2
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "designer2: no designer's desktop"
click 500 400
xdotool key ctrl+alt+i
build_scheme designer2
for row in 1 2 3 4; do
  wait_lines "$out" "[row \"::::res>ok: $row\"" 1 || fail "designer2: the synchronisation found no object for row $row"
done
# The rows whose objects were found are passed over ("Пропустить импортированные" of the rows'
# column), then synchronised and imported again.
menu_item '[column ""' "Пропустить импортированные"
wait_lines "$out" '[row "::right::res>ok: 4"' 1 || fail "designer2: the found rows were not passed over"
click_at '[tool "Cинхронизация"' "synchronise again"
sleep 2
click_at '[tool "Полный импорт"' "full import"
sleep 3
click_at '[tool "Закрыть"' "close the import window"
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 2 || fail "designer2: the import window did not close"
exit_through designer_exit_tool 1 designer2
[ "$(stored_goods)" = "$goods" ] || fail "designer2: the store holds $(stored_goods)"
[ "$failures" -eq 0 ] || exit 1
echo "import end to end: passed"

#!/usr/bin/env bash
# The data import in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. import_program_store makes
# a store with the model of goods and cities and no objects; the table file python_csv.txt (written
# by Python's csv module) lies in the store's folder "data". The designer logs in, opens the import
# window with Ctrl+Alt+I, points it at the data and adds the table (paths typed into the file
# dialogs), builds the scheme with the menus and the choice dialogs (the goods' class, the code as
# the unique column, the name, and the city column scrolled into view with the page's bar and made
# a reference to a new table of the cities, bound to the goods' city and to the city's name),
# synchronises and imports, and ends the program; the store, read by the tool, holds the four goods
# and their cities. Started again, the same scheme finds every row's object, and a full import with
# the rows as they are makes no second good or city; nor does one with the found rows passed over.
# Each step is pictured by the witness.
#
# Usage: import_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <import_program_store> <picture folder>
# The places clicked are the centres the witness tells for the import window's tools, tree rows,
# column headers, the page's scroll arrow and menu items.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_IMPORT_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
mkdir -p "$folder/data"
cp "$(dirname "$0")/fixtures/python_csv.txt" "$folder/data/"
table="$folder/data/python_csv.txt"

# A click on the text $1 ($3: only after that text, as witness_point); $2 names it in a failure.
click_at() { click_seen "$1" "$2" "${3:-}"; }

right_click_at() {
  local at
  at=$(witness_point "$1")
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
  local over=" over $1"
  wait_last "$over" || { fail "no choice dialog $1"; return 1; }
  if [ -n "$2" ]; then
    click_at "[\"$2\" " "branch $2" "$over"
    wait_last "[\"$2\" * " "$over" || fail "$1: the branch $2 was not selected"
    # Right opens the branch; the key goes again to the main window made active when the branch
    # stays closed (a popup menu that closed can leave no window with the keyboard).
    xdotool key Right
    for _ in $(seq 50); do
      last_has "[\"$3\" " "$over" && break
      sleep 0.1
    done
    last_has "[\"$3\" " "$over" || main_key Right
  fi
  wait_last "[\"$3\" " "$over" || fail "$1: no row $3"
  click_at "[\"$3\" " "row $3" "$over"
  wait_last "[\"$3\" * " "$over" || fail "$1: the row $3 was not selected"
  click_at '[button "Ок"' "Ok of $1" "$over"
  for _ in $(seq 600); do
    last_has "$over" || return 0
    sleep 0.1
  done
  fail "$1 did not close"
}
# Holds the page's right scroll arrow until the column whose caption begins with $1 shows whole.
scroll_to_column() {
  local shown="\\[column \"$1[^\"]*\" [0-9]+,[0-9]+ shown\\]"
  grep '^witness: ' "$out" | tail -1 | grep -qE -- "$shown" && return 0
  local at
  at=$(witness_point '[scroll right')
  [ -n "$at" ] || { fail "no scroll arrow on the page"; return 1; }
  xdotool mousemove "${at%,*}" "${at#*,}" mousedown 1
  local seen=1
  for _ in $(seq 600); do
    grep '^witness: ' "$out" | tail -1 | grep -qE -- "$shown" && { seen=0; break; }
    sleep 0.1
  done
  xdotool mouseup 1
  sleep 0.4
  [ "$seen" -eq 0 ] || fail "the arrow did not bring the column $1 into view"
}
# The scheme over the table in the window just opened: the data path and the table (paths typed),
# the goods' class, the code (unique) and the name; the city column, scrolled into view, made a
# reference to a new table of the cities, bound to the goods' city; that table's class and its
# name column; then the synchronisation.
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
  wait_last '[tree ["Товар' || fail "$1: the goods' class was not assigned"
  menu_item '[column "Код' "Ассоциировать с атрибутом"
  choose_row TOMSelectEntityDialog "" "Код"
  menu_item '[column "Наименование' "Ассоциировать с атрибутом"
  choose_row TOMSelectEntityDialog "" "Имя"
  menu_item '[column "Код' "Значение колонки уникально"
  wait_last '[column "Код' || fail "$1: the page lost its columns"
  # The city column lies right of the page's view: the page's bar brings it in.
  scroll_to_column "Город"
  menu_item '[column "Город' "Создать ссылку"
  wait_last " over TSelectRefDialog" || fail "$1: no reference dialog"
  wait_last '[check "Вместе с ссылкой создать новую таблицу"' || fail "$1: the reference dialog offers no new table"
  click_at '[button "Ок"' "Ok of the reference dialog" " over TSelectRefDialog"
  wait_last '[column "Город.Наименование' || fail "$1: the city column does not refer to the new table"
  wait_last '["Город" ' || fail "$1: no table of the cities in the tree"
  menu_item '[column "Город.Наименование' "Ассоциировать с атрибутом"
  choose_row TOMSelectEntityDialog "" "Город_Город"
  # The cities' table: its class and its name column.
  click_at '["Город" ' "the cities' table"
  wait_last '["Город" * ' || fail "$1: the cities' table was not selected"
  wait_last '[column "Наименование' || fail "$1: the cities' page does not show"
  menu_item '["Город" * ' "Назначить класс"
  choose_row TQXTypeHierarchySelectDialog "Стандартный класс" "Город"
  menu_item '[column "Наименование' "Ассоциировать с атрибутом"
  choose_row TOMSelectEntityDialog "" "Имя"
  wait_last '[column "Имя' || fail "$1: the cities' name column was not bound"
  click_at '[tool "Cинхронизация"' "synchronise"
  wait_last ' [Полный импорт]' || fail "$1: the synchronised scheme cannot be imported"
  wait_last '["Город <U>' || fail "$1: the cities' name is not the unique column after the synchronisation"
}
# Every row of the page shown has its object: the witness's row icons.
rows_found() {
  for row in 1 2 3 4; do
    wait_last "[row \"::::res>ok: $row\"" || fail "$1: row $row has no object"
  done
}
# The full import, waited for: the scheme is to be synchronised again afterwards.
import_all() {
  click_at '[tool "Полный импорт"' "full import"
  wait_last ' ready [Cинхронизация]' || fail "$1: the full import did not end"
}
# What the store holds, read by the store tool: one line per good, then one per city.
stored_goods() {
  QT_QPA_PLATFORM=offscreen QX_IMPORT_STORE="$folder" "$store_tool" --gtest_filter=ReadImportProgramStore.InFolder >"$work/read.out" 2>&1 ||
    { cat "$work/read.out"; fail "the store could not be read"; }
  grep -E '^(good|city): ' "$work/read.out"
}
# The empty city of the bread is a row of the cities' table too.
goods='good: Молоко «Домик» | 1 | Москва
good: Хлеб ржаной | 2 | 
good: Сыр №5 | 3 | Санкт-Петербург
good: Ёлочные игрушки | 4 | Тверь
city: 
city: Москва
city: Санкт-Петербург
city: Тверь'


start designer1
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "no designer's desktop"
click 500 400
xdotool key ctrl+alt+i
build_scheme designer1
import_all designer1
rows_found designer1
click_at '["Товар' "the goods' table"
wait_last '["Товар <U>" * ' || fail "designer1: the goods' table was not selected"
rows_found designer1
# The window closed, the program ended.
click_at '[tool "Закрыть"' "close the import window"
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 2 || fail "designer1: the import window did not close"
exit_through designer_exit_tool 1 designer1
[ "$(stored_goods)" = "$goods" ] || fail "designer1: the store holds $(stored_goods)"

# Started again: the same scheme finds every row's object; a full import with the rows as they are
# writes over them and makes no second good or city.
start designer2
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "designer2: no designer's desktop"
click 500 400
xdotool key ctrl+alt+i
build_scheme designer2
rows_found designer2
click_at '["Товар' "the goods' table"
wait_last '["Товар <U>" * ' || fail "designer2: the goods' table was not selected"
rows_found designer2
import_all designer2
# Synchronised again, the rows whose objects were found passed over ("Пропустить импортированные"
# of the rows' column), synchronised and imported once more.
click_at '[tool "Cинхронизация"' "synchronise again"
wait_last ' [Полный импорт]' || fail "designer2: the second synchronisation cannot be imported"
menu_item '[column ""' "Пропустить импортированные"
wait_last '[row "::right::res>ok: 4"' || fail "designer2: the found rows were not passed over"
click_at '[tool "Cинхронизация"' "synchronise after passing over"
wait_last ' [Полный импорт]' || fail "designer2: the scheme with the rows passed over cannot be imported"
import_all designer2
click_at '[tool "Закрыть"' "close the import window"
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 2 || fail "designer2: the import window did not close"
exit_through designer_exit_tool 1 designer2
[ "$(stored_goods)" = "$goods" ] || fail "designer2: the store holds $(stored_goods)"
[ "$failures" -eq 0 ] || exit 1
echo "import end to end: passed"

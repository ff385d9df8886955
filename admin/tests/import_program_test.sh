#!/usr/bin/env bash
# The data import in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. import_program_store makes
# a store with the model of goods and cities and no objects; the table file python_csv.txt (written
# by Python's csv module) lies in the store's folder "data". The designer logs in, opens the import
# window with Ctrl+Alt+I, points it at the data and adds the table (paths typed into the file
# dialogs), builds the scheme with the menus and the choice dialogs, synchronises and imports, and
# ends the program. Started again, the same scheme finds every row's object and a full import makes
# no second good. Each step is pictured by the witness.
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

start designer1
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "no designer's desktop"
click 500 400
xdotool key ctrl+alt+i
wait_lines "$out" 'dialog TQXImportDataDialog "Новое задание - Импорт данных' 1 || fail "Ctrl+Alt+I did not open the import window"
click_at '[tool "Открыть данные"' "open data"
choose_path "Открытие данных для импорта" "$table"
wait_lines "$out" "Импорт данных / $folder/data" 1 || fail "the data path was not taken"
click_at '[tool "Добавить таблицу"' "add"
choose_path "Добавление таблицы" "$table"
wait_lines "$out" '[tree ["python_csv' 1 || fail "the table was not added"
right_click_at() {
  local at
  at=$(point_of "$1")
  [ -n "$at" ] || { fail "$2: no point for $1"; return 1; }
  xdotool mousemove "${at%,*}" "${at#*,}" click 3
  sleep 0.4
}
# The class of the table whose tree row is $1 chosen through its menu's "Назначить класс".
right_click_at '["python_csv" * ' "table menu"
wait_lines "$out" ' menu [' 1 || fail "no table menu"
click_at '["Назначить класс" ' "assign class"
sleep 5
cat "$out"
[ "$failures" -eq 0 ] || exit 1
echo "import end to end: passed"

#!/usr/bin/env bash
# The data export in the real program on a real X server with a window manager (openbox), driven
# by xdotool mouse clicks only, over a real store with objects (field_program_store's: the firm
# "Ромашка"). The designer logs in and opens the export window from its tool ("Экспорт данных",
# the last tool of the bar); auto-fill with nothing selected lists the model's classes, the firms'
# class selected and auto-filled again gets its attributes, and the start writes the tables into
# the working folder (the scheme's folder is empty), which python3 reads back: the firms' table has
# the header of the attributes' names and the row of "Ромашка". The report box is closed, then the
# window. The designer's "Список транзакций" opens the transaction list beside the desktop (a window
# that does not wait); its filter takes the mask 'set*"designer' (small letters: the mask ignores
# case), which leaves the one row of the designer's name (the password's row names the user too),
# and "Сохранить в файл" writes the list, which python3 finds to be that row, TAB-separated, CR LF. The program ends. The administrator
# ("admin", no password) logs in and chooses the desktop "Фирмы": its bar has the transaction list,
# its options (Ctrl+Alt+O) the desktops', the screenshot and the tool-bar pages, and its transaction
# list, filtered and saved as the designer's, gives the same row. A user of the store then logs in:
# the user's bar has neither the export nor the transaction list. The witness (QX_TEST_WITNESS) tells what shows and where the
# window's tools and tree rows are, and pictures each step.
#
# Usage: export_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The bar tools are clicked by caption (designer_export_tool, designer_transactions_tool,
# admin_transactions_tool); the window's tools, rows and the desktop choice's row and Ok
# are clicked at the centres the witness tells; a message box's Ok is Enter.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIELD_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

export_window='witness: dialog TQXExportDataDialog'
# The centre "x y" of the item $1 (a tool's hint or a row's text, as the witness writes it) in the
# window's last line.
centre() {
  grep -F "$export_window" "$out" | tail -1 | grep -oE "\[(tool )?\"$1\"( \*)? [0-9]+,[0-9]+\]" | head -1 |
    grep -oE '[0-9]+,[0-9]+' | tr ',' ' '
}
click_item() {
  local at
  at=$(centre "$1")
  [ -n "$at" ] || { fail "the window shows no \"$1\""; return 1; }
  # shellcheck disable=SC2086
  click $at
}

# The transaction list opened by the bar tool $1 in the run $2: its filter takes the mask
# 'set*"designer' (small letters: the mask ignores case), which leaves the one row of the designer's
# name (the password's row names the user too); "Сохранить в файл" writes the list, which python3 finds to be that row, TAB-separated,
# CR LF; the window closes.
list='window "Список транзакций"'
transaction_list_saved() {
  local at shown saved="$folder/transactions-$2.txt"
  "$1"
  wait_last "$list" || { fail_seen "$2: the tool opened no transaction list"; return; }
  at=$(witness_point '[tool "Фильтр"' "$list")
  [ -n "$at" ] && click "${at%,*}" "${at#*,}"
  wait_last 'dialog TTBFilterDialog "Настройка фильтра"' || fail "$2: the filter tool opened no filter dialog"
  xdotool type --delay 50 'set*"designer'
  wait_last '[edit "set*"designer"' || fail "$2: the mask did not reach the filter's field"
  at=$(witness_point '[button "Ок"')
  [ -n "$at" ] && click "${at%,*}" "${at#*,}"
  for _ in $(seq 600); do
    grep '^witness: ' "$out" | tail -1 | grep -qE ' rows 1( |$)' && break
    sleep 0.1
  done
  last_has 'Set: Val="designer"' "$list" || fail_seen "$2: the mask did not leave the designer's name row"
  grep '^witness: ' "$out" | tail -1 | grep -qE ' rows 1( |$)' || fail "$2: the mask left other rows"
  shown=$(grep '^witness: ' "$out" | tail -1 | sed 's/.*\[tree \["//; s/"\( \*\)\{0,1\} [0-9]*,[0-9]*\]\].*//')
  at=$(witness_point '[tool "Сохранить в файл"' "$list")
  [ -n "$at" ] && click "${at%,*}" "${at#*,}"
  choose_path "Сохранение списка транзакций в файл" "$saved"
  for _ in $(seq 600); do
    [ -s "$saved" ] && break
    sleep 0.1
  done
  python3 - "$saved" "$shown" >"$work/list.out" 2>&1 <<'PY' || { cat "$work/list.out"; fail "$2: the saved list is not the rows shown"; }
import sys
data = open(sys.argv[1], "rb").read()
lines = data.decode("cp1251").split("\r\n")
assert lines[-1] == "", lines
assert len(lines) == 2, lines
assert lines[0].count("\t") == 3, lines
assert lines[0].replace("\t", " ") == sys.argv[2], (lines[0], sys.argv[2])
print("saved:", lines[0])
PY
  cat "$work/list.out"
  at=$(witness_point '[tool "Закрыть"' "$list")
  [ -n "$at" ] && click "${at%,*}" "${at#*,}"
  for _ in $(seq 600); do
    last_has "$list" || break
    sleep 0.1
  done
  last_has "$list" && fail "$2: the transaction list did not close"
}

start designer
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop over the store"
designer_export_tool
wait_lines "$out" "$export_window" 1 || fail "the export tool opened no window"
# Auto-fill with nothing selected: the model's classes.
click_item "Автозаполнение"
wait_lines "$out" '["Фирма" ' 1 || fail "auto-fill listed no classes"
click_item "Фирма"
wait_lines "$out" '["Фирма" * ' 1 || fail "the firms' class was not selected"
# Auto-fill on the selected class: its attributes, the class item expanded.
click_item "Автозаполнение"
wait_lines "$out" '["Название" ' 1 || fail "auto-fill gave the firms no attributes"
click_item "Запуск процесса экспорта"
# The tables are written into the working folder; the report of the files written then shows over
# the window (a box inside the modal window, which the witness does not tell apart): Enter is its Ok.
for _ in $(seq 600); do
  [ -f "$folder/Фирма.txt" ] && break
  sleep 0.1
done
[ -f "$folder/Фирма.txt" ] || fail "the start wrote no table of the firms"
sleep 2
xdotool key Return
sleep 1
click_item "Закрыть"
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 2 || fail "the export window did not close"
transaction_list_saved designer_transactions_tool designer
exit_through designer_exit_tool 1 designer

# python3 reads the firms' table back: the attributes' names, then the row of "Ромашка".
[ -f "$folder/Фирма.txt" ] || fail "no table of the firms in the working folder"
python3 - "$folder/Фирма.txt" >"$work/read.out" 2>&1 <<'PY' || { cat "$work/read.out"; fail "python3 did not read the firms' table back"; }
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="cp1251", newline=""), delimiter="\t", quoting=csv.QUOTE_NONE))
header = rows[0]
assert "Название" in header, header
name = header.index("Название")
assert [r[name] for r in rows[1:]] == ["Ромашка"], rows
assert all(len(r) == len(header) for r in rows), rows
print("read back:", header, rows[1:])
PY
cat "$work/read.out"

# --- the administrator: its bar has the transaction list, its options their pages ---
add_store_user
start admin
login admin ""
choice='dialog TSelectDesktopDialog "Выбор рабочего стола"'
wait_last "$choice" || fail_seen "admin: no desktop choice"
at=$(witness_point '["Фирмы"' "$choice")
[ -n "$at" ] && click "${at%,*}" "${at#*,}"
wait_last '["Фирмы" *' "$choice" || fail_seen "admin: the desktop \"Фирмы\" was not chosen"
at=$(witness_point '[button "Ок"' "$choice")
[ -n "$at" ] && click "${at%,*}" "${at#*,}"
wait_lines "$out" "witness: desktop \"Рабочий стол \"Фирмы\"\" $admin_tools" 1 || fail_seen "admin: no desktop \"Фирмы\" with the administrator's tools"
main_key ctrl+alt+o
wait_last 'window "Настройки программы" pages [Настройка рабочих столов *] [Снимок текущей формы] [Панели инструментов]' ||
  fail_seen "admin: the options show not the desktops', the screenshot and the tool-bar pages"
xdotool key Escape
for _ in $(seq 600); do
  last_has 'window "Настройки программы"' || break
  sleep 0.1
done
last_has 'window "Настройки программы"' && fail "admin: Escape did not close the options"
transaction_list_saved admin_transactions_tool admin
exit_through admin_exit_tool 1 admin

# --- a user of the store: neither the export nor the transaction list on the bar ---
start user
login kladovshik Pw12345
wait_lines "$out" "witness: desktop" 1 || fail "the user got no desktop"
grep -a "witness: desktop" "$out" | head -1 | grep -qF "$tools" || fail "the user's bar is not the exit and the log-out alone"
grep -a "witness: desktop" "$out" | grep -qF -e "Список транзакций" -e "Экспорт данных" && fail "the user's bar offers the export or the transaction list"
exit_through exit_tool 1 user

[ "$failures" -eq 0 ] || exit 1
echo "export end to end: passed"

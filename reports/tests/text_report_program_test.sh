#!/usr/bin/env bash
# A text report run by the report button in the real program on a real X server with a window
# manager (openbox), driven by xdotool mouse and keys only, over a real store and through a
# restart. The designer's side (20 goods "Товар 1" .. "Товар 20" with amounts 1 .. 20; the desktop
# "Склад" with a grid of their names and a report button with quick print on, placed by the button
# wizard, whose "Создать отчет" made the report form "Ведомость товаров"; the form's text page
# designed with the text-report actions: a file element "товары" in code page 866 and the label
# "Товары:", then a list over the goods whose line holds the name's output field, a condition
# container around "+" and an XML container "сумма" around the amount's output field) is made by
# report_program_store, as the program's designer cannot design a form yet; it also gives quick
# print the rule for ".txt" files: "<folder>/printer.sh", a stub that keeps the n-th file it is given
# as printed-<n>.txt and its arguments as printed-<n>.args. The user logs in and clicks the button:
# the report writes "товары.txt" in the working folder and hands it to quick print; the user ends
# the program; started again, a click runs it once more. Each file, read back by iconv from CP866,
# holds the 20 goods; no message shows.
#
# Usage: text_report_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <report_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the report button's
# middle at 120,195, the login dialog's Cancel at 594,431, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=text_report_run_lib.sh
source "$(dirname "$0")/text_report_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_REPORT_STORE="$folder" "$store_tool" \
  --gtest_filter='MakeTextReportProgramStore.InFolder' >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
make_printer_stub

# --- the program's first start, then the user ---
start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
user_prints_twice

# --- what quick print was given ---
expected="$work/expected.txt"
{
  printf 'Товары:\r\n'
  for i in $(seq 20); do printf 'Товар %d+<сумма>%d</сумма>\r\n\r\n' "$i" "$i"; done
  printf '\r\n\r\n'
} >"$expected"
check_printed "$expected"

[ "$failures" -eq 0 ] || exit 1
echo "text report program end to end: passed"

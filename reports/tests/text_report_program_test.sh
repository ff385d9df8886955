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
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_REPORT_STORE="$folder" "$store_tool" \
  --gtest_filter='MakeTextReportProgramStore.InFolder' >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
cat >"$folder/printer.sh" <<'SCRIPT'
#!/bin/sh
dir=$(dirname "$0")
n=$(($(ls "$dir" | grep -c '^printed-.*\.args$') + 1))
for file; do :; done
cp "$file" "$dir/printed-$n.txt"
printf '%s\n' "$@" >"$dir/printed-$n.tmp"
mv "$dir/printed-$n.tmp" "$dir/printed-$n.args"
SCRIPT
chmod +x "$folder/printer.sh"
# A graphic viewer, should the run start one.
make_viewer_stub "$folder"

# A click on the report button; quick print's n-th file is waited for (up to 60 s).
run_report() {
  click 120 195
  for _ in $(seq 600); do
    [ -f "$folder/printed-$1.args" ] && return 0
    sleep 0.1
  done
  fail "$2: the click printed no text report (no file reached quick print)"
}

# --- the program's first start, then the user ---
start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
add_store_user
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"
printed=0
for step in user again; do
  start "$step"
  login kladovshik Pw12345
  wait_lines "$out" "$desktop" 1 || fail "$step: no user desktop with its tools"
  printed=$((printed + 1))
  run_report "$printed" "$step"
  grep -qF "witness: dialog TQXMessageBox" "$out" && fail "$step: a message showed during the run"
  exit_through exit_tool 1 "$step"
done

# --- what quick print was given ---
expected="$work/expected.txt"
{
  printf 'Товары:\r\n'
  for i in $(seq 20); do printf 'Товар %d+<сумма>%d</сумма>\r\n\r\n' "$i" "$i"; done
  printf '\r\n\r\n'
} >"$expected"
for n in $(seq "$printed"); do
  args="$folder/printed-$n.args"
  [ -f "$args" ] || continue
  cat "$args"
  [ "$(cat "$args")" = "$folder/товары.txt" ] || fail "run $n: quick print got another file"
  text="$work/printed-$n.utf8"
  iconv -f CP866 -t UTF-8 "$folder/printed-$n.txt" >"$text" || fail "run $n: not CP866"
  head -c 400 "$text"
  cmp -s "$text" "$expected" || { diff "$expected" "$text" | head -20; fail "run $n: not the expected text"; }
done
[ "$printed" -eq 2 ] || fail "not two runs"

[ "$failures" -eq 0 ] || exit 1
echo "text report program end to end: passed"

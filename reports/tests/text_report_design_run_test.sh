#!/usr/bin/env bash
# A text report designed by mouse in the real program on a real X server with a window manager
# (openbox), driven by xdotool mouse and keys only, over a real store and through a restart. The
# store is report_program_store's (MakeTextReportProgramStore.OutputFileOnly): 20 goods "Товар 1" ..
# "Товар 20" with amounts 1 .. 20, the desktop "Склад" with a report button (quick print on) for
# the report form "Ведомость товаров", whose text page holds only the file element "товары" (code
# page 866); quick print's rule hands ".txt" files to "<folder>/printer.sh", a stub that keeps the
# n-th file as printed-<n>.txt and its arguments as printed-<n>.args. The designer chooses the
# desktop, turns design mode on and clicks the button: the report form opens for design. Right
# clicks on the page's entities open their design menus: a label into the first line, a list over
# the goods (chosen in the source dialog) into the second, a new line into the list; there the
# placing wizard's output field of "Имя", a condition container holding a label, and an XML
# container holding the wizard's output field of "Сумма". Closing the form saves it; the forms
# are published (ScenarioDesigner.stg copied to Scenario.stg, the administrator's step). A user of
# the desktop clicks the button, again after a restart: each time quick print gets "товары.txt",
# which, read back by iconv from CP866, holds the 20 goods. The witness tells the report form's
# entities with the points a right click reaches them at, and the open design menu's items with
# theirs: the run clicks those points.
#
# Usage: text_report_design_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <report_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the report button's
# middle at 120,195, the report form's close box at 1006,53, a question box's Yes at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
# shellcheck source=text_report_run_lib.sh
source "$(dirname "$0")/text_report_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_REPORT_STORE="$folder" "$store_tool" \
  --gtest_filter='MakeTextReportProgramStore.OutputFileOnly' >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
make_printer_stub

report='report "Ведомость товаров" text page'
# The witness's last line.
seen() { grep -a '^witness: ' "$out" | tail -1; }
# Waits up to 60 s until the witness's last line holds the fixed text $1.
wait_seen() {
  for _ in $(seq 600); do
    seen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# The point "x y" that the witness's last line gives after the fixed text $1 (as `$1 x,y`).
point_after() {
  seen | grep -oF -- "$1 " >/dev/null || return 1
  seen | awk -v key="$1 " '{ i = index($0, key); if (i == 0) exit 1; rest = substr($0, i + length(key));
    split(rest, a, /[ \]]/); split(a[1], p, ","); print p[1], p[2] }'
}
# The report page's entity at the witness's n-th "[class x,y" ($1 class, $2 n) right-clicked; its
# design menu's item $3 clicked.
design() {
  local points at item
  wait_seen "$report" || { fail "no report form in design"; return 1; }
  points=$(seen | grep -oE "\\[$1 [0-9]+,[0-9]+" | sed -n "$2p" | awk '{ print $2 }')
  [ -n "$points" ] || { fail_seen "no $1 number $2 on the report page"; return 1; }
  at=${points/,/ }
  # shellcheck disable=SC2086
  xdotool mousemove $at click 3
  wait_seen " design menu [" || { fail_seen "no design menu of $1 number $2"; return 1; }
  item=$(point_after "[\"$3\"") || { fail_seen "the design menu of $1 has no $3"; return 1; }
  # shellcheck disable=SC2086
  click $item
}
# The placing wizard, opened by the design menu: the attribute $1 and its first field kind (the
# output field), then Ok; the page then shows $2.
place_field() {
  wait_seen "dialog TOMDesignPlaceEntityDialog" || { fail "no placing wizard for $1"; return 1; }
  local row ok
  row=$(point_after "[\"$1\"") || { fail_seen "the wizard lists no $1"; return 1; }
  # shellcheck disable=SC2086
  click $row
  wait_seen '[button "Ок"' || sleep 1
  ok=$(point_after '[button "Ок"') || { fail_seen "the wizard has no Ok"; return 1; }
  # shellcheck disable=SC2086
  click $ok
  wait_seen "$2" || fail "the wizard did not place $1"
}

# --- the designer designs the text report ---
start designer
login designer Secret7  # the designer's password of the store's configuration
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop over the store"
choose_user_desktop Склад
main_key F5
wait_lines "$out" "desktop \"Рабочий стол \"Склад\"\" $designer_tools" 1 || fail "F5 did not switch to design mode"
click 120 195  # the report button: selected
click 120 195  # and again: its report form opens for design
wait_seen "$report [TRepTextLine" || fail "the report button opened no report form"
grep -a '^witness: ' "$out" | tail -1 | grep -oF "$report"'*'
design TRepTextLine 1 "Текстовая метка"
wait_seen "$report [TRepTextLine "*"[TRepTextFileField "*"[TRepTextLabel" || true
wait_lines "$out" "[TRepTextLabel" 1 || fail "no label placed"
design TRepTextLine 2 "Список"
wait_seen "dialog TGridPlaceDialog" || fail "the list asked for no source"
ok=$(point_after '[button "Ок"') || { fail_seen "the source dialog has no Ok"; exit 1; }
# shellcheck disable=SC2086
click $ok
wait_seen "[TRepTextList " || fail "no list placed"
design TRepTextList 1 "Новая строка"
wait_seen "[TRepTextList " || fail "the list went"
for _ in $(seq 100); do seen | grep -qE '\[TRepTextList [0-9]+,[0-9]+ \[TRepTextLine' && break; sleep 0.1; done
seen | grep -qE '\[TRepTextList [0-9]+,[0-9]+ \[TRepTextLine' || fail "no line in the list"
# The list's line is the page's third line entity (after the first line and the one holding the list).
design TRepTextLine 3 "Разместить сущность"
place_field Имя "[TRepTextField "
design TRepTextLine 3 "Логический контейнер"
wait_seen "[TRepTextBoolContainer " || fail "no condition container placed"
design TRepTextBoolContainer 1 "Текстовая метка"
for _ in $(seq 100); do seen | grep -qE '\[TRepTextBoolContainer [0-9]+,[0-9]+ \[TRepTextLabel' && break; sleep 0.1; done
seen | grep -qE '\[TRepTextBoolContainer [0-9]+,[0-9]+ \[TRepTextLabel' || fail "no label in the condition container"
design TRepTextLine 3 "XML контейнер"
wait_seen "[TRepTextXMLContainer " || fail "no XML container placed"
design TRepTextXMLContainer 1 "Разместить сущность"
place_field Сумма "[TRepTextXMLContainer "
for _ in $(seq 100); do seen | grep -qE '\[TRepTextXMLContainer [0-9]+,[0-9]+ \[TRepTextField' && break; sleep 0.1; done
seen | grep -qE '\[TRepTextXMLContainer [0-9]+,[0-9]+ \[TRepTextField' || fail "no output field in the XML container"
seen | grep -oF "$report"'*'
seen | sed 's/.*text page//'
click 1006 53  # the report form's close box: saved
for _ in $(seq 600); do seen | grep -qF "$report" || break; sleep 0.1; done
seen | grep -qF "$report" && fail "the report form did not close"
exit_through designer_exit_tool 1 designer

# --- published: a user of the desktop, through a restart ---
cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"
user_prints_twice

# --- what quick print was given ---
expected="$work/expected.txt"
{
  printf 'Метка\r\n'
  for i in $(seq 20); do printf 'Товар %dМетка<XML_тег>%d</XML_тег>\r\n\r\n' "$i" "$i"; done
  printf '\r\n\r\n'
} >"$expected"
check_printed "$expected"

[ "$failures" -eq 0 ] || exit 1
echo "text report designed by mouse end to end: passed"

#!/usr/bin/env bash
# A report form made and designed by mouse in the real program on a real X server with a window
# manager (openbox), driven by xdotool mouse and keys only, over a real store and through a restart.
# The store is report_program_store's (MakeReportProgramStore.DesktopOnly): goods Альфа 10, Бета 20,
# Гамма 30 and the desktop "Склад" with a grid of their names, no report button and no report form.
# The designer chooses the desktop, turns design mode on and right-clicks it: the design menu's
# "Кнопка отчета" opens the button wizard (the source "Товары", the class "Товар"), whose forms page
# makes a new report form "Отчет" ("Создать отчет"); Ok places the button. A second click on the
# button opens the empty form for design: the form's "Новая страница" gives it a report page, the
# page's design menu a main panel, the main panel's "Разместить отчетную таблицу" the table wizard
# over the form's list, and the table's data line's "Разместить сущность" the placing wizard's field
# of "Имя". Closing the form saves it; back in run mode a click on the button hands the report's file
# to the viewer (a stub "printlens.exe" in the working folder that keeps the file and its
# arguments). The forms are published (ScenarioDesigner.stg copied to Scenario.stg, the
# administrator's step); a user of the desktop clicks the button, again after a restart. Each file,
# read back by report_program_store, holds one line for each of the three goods.
#
# Usage: report_design_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <report_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the design menu's
# items where the witness shows them; the wizard in the middle: the first
# page's second row at 367,357, the class page's first row at 390,333, "Создать отчет" at 334,338,
# "Вперед" at 450,527, Ok at 570,527, the form dialog's Ok at 570,489; the button is placed where the
# desktop was right-clicked (500,400), its middle at 537,411; the report form's maximize box at
# 901,424, then its close box at 1012,49 and its "Новая страница" at 20,80, whose menu's "Отчетную
# страницу" is at 100,110; the table wizard's source at 362,314 and Ok at 570,508; an empty place of
# the page at 400,600. Every other point is the witness's.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_REPORT_STORE="$folder" "$store_tool" \
  --gtest_filter='MakeReportProgramStore.DesktopOnly' >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
make_viewer_stub "$folder"

store_desktop="desktop \"Рабочий стол \"Склад\"\" $designer_head"
# A right click at the point (x,y) $1, then the design menu's item $2.
design_at() {
  local item
  # shellcheck disable=SC2086
  xdotool mousemove ${1/,/ } click 3
  wait_last " design menu [" || { fail_seen "no design menu at $1"; return 1; }
  item=$(witness_point "[\"$2\"") || true
  [ -n "$item" ] || { fail_seen "the design menu at $1 has no $2"; return 1; }
  # shellcheck disable=SC2086
  click ${item/,/ }
}

# --- the designer makes the button and its report form, and designs the form ---
start designer
login designer Secret7  # the designer's password of the store's configuration
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop over the store"
choose_user_desktop Склад
main_key F5
wait_lines "$out" "$store_desktop [Режим редакции]" 1 || fail "F5 did not switch to design mode"
xdotool mousemove 500 400 click 3
wait_lines "$out" " menu [" 1 || fail "no design menu"
design_menu_item "Кнопка отчета"
wait_last "dialog TPlaceReportMaster" || fail "the design menu's item opened no button wizard"
sleep 0.5
click 367 357  # the source Товары
click 450 527  # Вперед
sleep 0.5
click 390 333  # the class Товар
click 450 527
sleep 1
click 334 338  # Создать отчет
wait_last "dialog TFormCreateDialog" || fail "the forms page's Создать отчет asked for no form"
type_letters О т ч е т
click 570 489  # the form's Ok
wait_last "dialog TPlaceReportMaster" || fail "the form dialog did not close"
sleep 1
click 570 527  # the wizard's Ok
wait_lines "$out" "entities 2" 1 || fail "the wizard placed no button"
click 537 411  # the button: selected
click 537 411  # and again: its report form opens for design
wait_last 'report "Отчет" no page' || fail_seen "the button opened no new report form"
click 901 424  # the form's maximize box
sleep 1
click 20 80  # Новая страница: the menu of page kinds
wait_last ' menu [' || fail "no menu of page kinds"
click 100 110  # Отчетную страницу
wait_last 'report "Отчет" report page ' || fail_seen "no report page"
page=$(witness_point 'report page') || true
design_at "$page" "Основная панель отчета"
wait_last '[TReportPanel ' || fail_seen "no main panel placed"
# The table goes where the main panel was right-clicked, and only its part inside the panel takes
# clicks: near the panel's top left corner the table's data line starts inside the panel (32
# points high).
main_panel=$(witness_point '[TReportPanel') || true
[ -n "$main_panel" ] || fail_seen "no main panel"
read -r mx my <<<"${main_panel/,/ }"
design_at "$((mx - 280)),$((my - 14))" "Разместить отчетную таблицу"
wait_last "dialog TReportPlaceTableDialog" || fail_seen "no table wizard"
sleep 1
click 362 314  # the form's list Товар
click 570 508  # Ok
wait_last '[TReportTable ' || fail_seen "no table placed"
sleep 1
# The table's data line: the lower of its two panels (its header stands above it), a little above
# its middle; the new table is selected, and a right click inside a selected item goes to the item,
# so a click on the page's empty space takes the selection away first.
line=$(grep -a '^witness: ' "$out" | tail -1 |
  grep -oE '\[TReportTable [0-9]+,[0-9]+ \[TReportPanel [0-9]+,[0-9]+\] \[TReportPanel [0-9]+,[0-9]+' |
  grep -oE 'TReportPanel [0-9]+,[0-9]+' |
  awk '{ split($2, p, ","); if (p[2] > y) { y = p[2]; at = p[1] "," (p[2] - 4) } } END { print at }')
[ -n "$line" ] || fail_seen "no data line in the table"
click 400 600
design_at "$line" "Разместить сущность"
wait_last "dialog TOMDesignPlaceEntityDialog" || fail_seen "no placing wizard"
row=$(witness_point '["Имя"') || true
[ -n "$row" ] || fail_seen "the placing wizard lists no Имя"
# shellcheck disable=SC2086
click ${row/,/ }
ok=$(witness_point '[button "Ок"') || true
# shellcheck disable=SC2086
click ${ok/,/ }
wait_last '[TReportField ' || fail_seen "the wizard placed no field in the data line"
grep -a '^witness: ' "$out" | tail -1 | sed 's/.*report page//'
click 1012 49  # the form's close box: saved
for _ in $(seq 600); do last_has 'report "' || break; sleep 0.1; done
last_has 'report "' && fail "the report form did not close"
runs=$(grep -cF "$store_desktop [Режим исполнения]" "$out")
main_key F5
wait_lines "$out" "$store_desktop [Режим исполнения]" $((runs + 1)) || fail "F5 did not switch back to run mode"
viewed=1
run_report_at 537 411 "$viewed" designer
exit_through designer_exit_tool 1 designer

# --- published: a user of the desktop, through a restart ---
cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"
add_store_user
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"
for step in user again; do
  start "$step"
  login kladovshik Pw12345
  wait_lines "$out" "$desktop" 1 || fail "$step: no user desktop with its tools"
  wait_lines "$out" "entities 2" 1 || fail "$step: the user's desktop lacks the placed button"
  viewed=$((viewed + 1))
  run_report_at 537 411 "$viewed" "$step"
  grep -qF "witness: dialog TQXMessageBox" "$out" && fail "$step: a message showed during the run"
  exit_through exit_tool 1 "$step"
done

for n in $(seq "$viewed"); do
  [ -f "$folder/viewed-$n.args" ] || continue
  read_out="$work/read-$n.out"
  QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures/run-$n" QX_REPORT_FILE="$folder/viewed-$n.pln" "$store_tool" \
    --gtest_filter='ReadReportProgramFile.*' >"$read_out" 2>&1 || { cat "$read_out"; fail "run $n: the file was not read"; }
  grep -E '^(page|line):' "$read_out"
  for line in "line: Альфа" "line: Бета" "line: Гамма"; do
    grep -qxF "$line" "$read_out" || fail "run $n: no \"$line\""
  done
done
[ "$viewed" -eq 3 ] || fail "not three runs"

[ "$failures" -eq 0 ] || exit 1
echo "report form made and designed by mouse end to end: passed"

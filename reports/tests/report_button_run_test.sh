#!/usr/bin/env bash
# A report button placed through the button wizard in the real program on a real X server with a
# window manager (openbox), driven by xdotool mouse and keys only, over a real store and through a
# restart. The store is report_program_store's: goods Альфа 10, Бета 20, Гамма 30, the desktop
# "Склад" with a grid of their names and the report form "Ведомость товаров" of the goods. The
# designer logs in, chooses the desktop in the desktop list, turns design mode on and right-clicks
# the desktop; the design menu's "Кнопка отчета" opens the wizard: the source "Товары" on its first
# page, the class "Товар" on the next, the report form "Ведомость товаров" on the forms page, Ok;
# the button shows at the clicked point. The mode tool turns run mode on and a click on the new
# button hands the report's file to the viewer (a stub "printlens.exe" in the working folder that
# keeps the file and its arguments). The forms are published (ScenarioDesigner.stg copied to
# Scenario.stg, the administrator's step); a user of the desktop clicks the new button, again after
# a restart. Each file, read back by report_program_store, holds the three rows numbered 1, 2, 3 and
# the page sum 60. Each step is pictured by the witness.
#
# Usage: report_button_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <report_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the desktop list in
# the middle (the user group's first desktop at 608,484, "switch" at 636,428, its close box at
# 697,397), the mode tool at 86,19; the design menu opens at the top of the screen, its
# "Кнопка отчета" at 600,180; the wizard in the middle: the first page's second row at 367,357, the
# class page's first row at 390,333, the forms page's first form at 426,371, "Вперед" at 450,527,
# Ok at 570,527; the placed button's middle at 575,411, a question box's Yes at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_REPORT_STORE="$folder" "$store_tool" \
  --gtest_filter='MakeReportProgramStore.InFolder' >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
make_viewer_stub "$folder"

wizard='witness: dialog TPlaceReportMaster'
store_desktop="desktop \"Рабочий стол \"Склад\"\" $designer_head"


# --- the designer places the button through the wizard and runs it ---
start designer
login designer Secret7  # the designer's password of the store's configuration
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop over the store"
choose_user_desktop Склад
main_key F5
wait_lines "$out" "$store_desktop [Режим редакции]" 1 || fail "F5 did not switch to design mode"
grep -F "$store_desktop [Режим редакции]" "$out" | grep -qF "entities 2" || fail "the desktop does not start with its grid and button"
xdotool mousemove 500 400 click 3
wait_lines "$out" " menu [" 1 || fail "no design menu"
design_menu_item "Кнопка отчета"
wait_lines "$out" "$wizard" 1 || fail "the design menu's item opened no button wizard"
sleep 0.5
click 367 357  # the source Товары
click 450 527  # Вперед
sleep 0.5
click 390 333  # the class Товар
click 450 527
sleep 0.5
click 426 371  # the report form Ведомость товаров
click 570 527  # Ok
wait_lines "$out" "entities 3" 1 || fail "the wizard placed no button"
runs=$(grep -cF "$store_desktop [Режим исполнения]" "$out")
designer_mode_tool  # back to run mode
wait_lines "$out" "$store_desktop [Режим исполнения]" $((runs + 1)) || fail "the mode tool did not switch back to run mode"
viewed=1
run_report_at 575 411 "$viewed" designer
exit_through designer_exit_tool 1 designer

# --- published: a user of the desktop, through a restart ---
cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"
add_store_user
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"
for step in user again; do
  start "$step"
  login kladovshik Pw12345
  wait_lines "$out" "$desktop" 1 || fail "$step: no user desktop with its tools"
  wait_lines "$out" "entities 3" 1 || fail "$step: the user's desktop lacks the placed button"
  viewed=$((viewed + 1))
  run_report_at 575 411 "$viewed" "$step"
  grep -qF "witness: dialog TQXMessageBox" "$out" && fail "$step: a message showed during the run"
  exit_through exit_tool 1 "$step"
done

for n in $(seq "$viewed"); do
  [ -f "$folder/viewed-$n.args" ] || continue
  read_out="$work/read-$n.out"
  QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures/run-$n" QX_REPORT_FILE="$folder/viewed-$n.pln" "$store_tool" \
    --gtest_filter='ReadReportProgramFile.*' >"$read_out" 2>&1 || { cat "$read_out"; fail "run $n: the file was not read"; }
  grep -E '^(page|line):' "$read_out"
  for line in "line: 1 | Альфа | 10" "line: 2 | Бета | 20" "line: 3 | Гамма | 30" "line: 60"; do
    grep -qxF "$line" "$read_out" || fail "run $n: no \"$line\""
  done
done
[ "$viewed" -eq 3 ] || fail "not three runs"

[ "$failures" -eq 0 ] || exit 1
echo "report button placed through its wizard end to end: passed"

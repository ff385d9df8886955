#!/usr/bin/env bash
# The report button in the real program on a real X server with a window manager (openbox), driven
# by xdotool mouse and keys only, over a real store and through a restart. The designer's side (goods
# Альфа 10, Бета 20, Гамма 30; the desktop "Склад" with a grid of their names and a report button
# placed by the button wizard, whose "Создать отчет" made the report form "Ведомость товаров"; the
# report form's table, placed by the table wizard, with line number, name and amount in its data
# line, the page sum in its footer and the page number below) is made by report_program_store
# through the report design actions, as the program's designer cannot design a form yet. The
# program's first start makes its registry; add_local_user gives a user that desktop. The user logs
# in and clicks the button twice: each click runs the report and hands its file to the viewer (a
# stub "printlens.exe" in the working folder that keeps the file and its arguments); the user ends
# the program; started again, a click runs it once more. Each file, read back by
# report_program_store (which draws its pages), holds the three rows numbered 1, 2, 3, the page sum
# 60 and the page number 1; no message shows. Each step is pictured by the witness.
#
# Usage: report_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <report_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the report button's
# middle at 120,195, the login dialog's Cancel at 594,431, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_REPORT_STORE="$folder" "$store_tool" \
  --gtest_filter='MakeReportProgramStore.InFolder' >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
# The viewer: keeps the n-th file it is given as viewed-<n>.pln and its arguments, one a line, as
# viewed-<n>.args (written whole at once).
make_viewer_stub "$folder"


# --- the program's first start, then the user ---
start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
add_store_user
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"
viewed=0
for step in user again; do
  start "$step"
  login kladovshik Pw12345
  wait_lines "$out" "$desktop" 1 || fail "$step: no user desktop with its tools"
  clicks=1
  [ "$step" = user ] && clicks=2  # the report form freed after a run: the next click runs it again
  for _ in $(seq "$clicks"); do
    viewed=$((viewed + 1))
    run_report_at 120 195 "$viewed" "$step"
  done
  grep -qF "witness: dialog TQXMessageBox" "$out" && fail "$step: a message showed during the runs"
  exit_through exit_tool 1 "$step"
done

# --- what the viewer was given ---
for n in $(seq "$viewed"); do
  args="$folder/viewed-$n.args"
  [ -f "$args" ] || continue
  cat "$args"
  [ "$(wc -l <"$args")" -eq 1 ] || fail "run $n: the viewer got more than the file (no quick print asked)"
  case "$(cat "$args")" in
    "$folder/reports/отчет_'Ведомость товаров'"*.pln) ;;
    *) fail "run $n: the viewer got another file" ;;
  esac
  read_out="$work/read-$n.out"
  QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures/run-$n" QX_REPORT_FILE="$folder/viewed-$n.pln" "$store_tool" \
    --gtest_filter='ReadReportProgramFile.*' >"$read_out" 2>&1 || { cat "$read_out"; fail "run $n: the file was not read"; }
  grep -E '^(page|line):' "$read_out"
  [ "$(grep -c '^page:' "$read_out")" -eq 1 ] || fail "run $n: not one page"
  for line in "line: 1 | Альфа | 10" "line: 2 | Бета | 20" "line: 3 | Гамма | 30" "line: 60"; do
    grep -qxF "$line" "$read_out" || fail "run $n: no \"$line\""
  done
  [ "$(grep -c '^line: [0-9] |' "$read_out")" -eq 3 ] || fail "run $n: not three rows"
  [ "$(grep -cxF 'line: 1' "$read_out")" -eq 1 ] || fail "run $n: no page number 1"
done
[ "$viewed" -eq 3 ] || fail "not three runs"

[ "$failures" -eq 0 ] || exit 1
echo "report program end to end: passed"

#!/usr/bin/env bash
# The documents in the real program on a real X server with a window manager (openbox), driven by
# xdotool keys only, over a real store and through a restart. blob_program_store makes a store in
# which the designer holds "смета.txt" (three versions) checked out. The designer logs in; Ctrl+Alt+U
# shows the documents he holds (one row, "смета.txt"); a double click on the row opens the document's
# information window with its three versions; its "Закрыть" goes back to the list, whose "Закрыть"
# closes it; the program ends and, started again, shows the same. Each step is pictured by the witness.
#
# Usage: blob_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <blob_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the held documents'
# row at 370,262 and "Закрыть" at 665,538, the information window's "Закрыть" at 727,474.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_BLOB_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

held='witness: dialog TUserBlobsObjectDialog "Объекты, модифицируемые пользователем: designer" [1 смета.txt]'
information="$held information \"смета.txt\" versions [1 designer] [2 designer] [3 designer]"
for round in 1 2; do
  start "designer$round"
  login designer Secret7
  wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "round $round: no designer's desktop"
  xdotool key ctrl+alt+u
  wait_lines "$out" "$held" 1 || fail "round $round: Ctrl+Alt+U did not show the held document"
  xdotool mousemove 370 262 click --repeat 2 --delay 80 1  # a double click on the row
  wait_lines "$out" "$information" 1 || fail "round $round: the row did not open the document's versions"
  click 727 474  # "Закрыть" of the information window
  wait_lines "$out" "$held" 3 || fail "round $round: the information window did not go back to the list"
  click 665 538  # "Закрыть" of the held documents
  wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 2 || fail "round $round: the windows did not close"
  designer_exit_tool
  wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "round $round: no exit question"
  click 469 420
  wait_end || fail "round $round: the program did not end cleanly"
  cat "$out"
done

[ "$failures" -eq 0 ] || exit 1
echo "documents end to end: passed"

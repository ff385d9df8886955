#!/usr/bin/env bash
# A computed total in the real program on a real X server with a window manager (openbox), driven
# by xdotool mouse and keys only, over a real store and through a restart. order_total_store makes
# the designer's side: an order's "Итого" is the totalization of its lines' amounts, a route through
# the order's list of lines chosen as the designer chooses it, and a desktop "Заказы" with a grid
# of the lines (name and amount), a field of the chosen line's amount and a grid of the orders
# (number and total); add_local_user gives a user that desktop. The user logs in: the order "1"
# totals 5 (2 and 3); the amount of "Хлеб" typed as 10 into the field, Enter, and "Обновить данные"
# (Ctrl+R): the order totals 13. The user ends the program; started again, the order still totals
# 13, and the amount typed as 20 makes it 23. The program's witness (QX_TEST_WITNESS) tells the
# desktop's grids with their current rows and pictures each step.
#
# Usage: order_total_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <order_total_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the amount field's
# middle at 120,191, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

make_store QX_ORDER_TOTAL_STORE
desktop_user_after_designer Заказы

# The amount of the chosen line typed as $2 into its field, Enter, the data refreshed; the order's
# row then shows the total $3.
retype_amount() {
  click 120 191
  xdotool key ctrl+a
  xdotool type --delay 100 "$2"
  sleep 0.5
  xdotool key Return
  wait_lines "$out" " grid row 1 [Хлеб|$2]" 1 || { fail_seen "$1: the line does not show the amount $2"; return 1; }
  main_key ctrl+r
  wait_lines "$out" " grid row 1 [1|$3]" 1 || fail_seen "$1: the order does not total $3"
}

user_at_desktop user Заказы
wait_lines "$out" " grid row 1 [Хлеб|2] grid row 1 [1|5]" 1 || fail_seen "user: the order does not total 5 over its lines"
retype_amount user 10 13
exit_through exit_tool 1 user

user_at_desktop again Заказы
wait_lines "$out" " grid row 1 [Хлеб|10] grid row 1 [1|13]" 1 || fail_seen "again: the order does not total 13 after the restart"
retype_amount again 20 23
exit_through exit_tool 1 again

[ "$failures" -eq 0 ] || exit 1
echo "order total end to end: passed"

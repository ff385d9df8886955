#!/usr/bin/env bash
# A placed attribute field in the real program on a real X server with a window manager (openbox),
# driven by xdotool mouse and keys only, over a real store and through a restart. The designer's
# side (the dialogs' model, a firm "Ромашка" whose array attribute "Квартал" holds 110, 220, 330,
# and a desktop "Фирмы" with a grid of the firms' names and a field on the element "Второй" of the
# chosen firm's "Квартал") is made by field_program_store, as the program's designer cannot make
# such a form yet. The designer logs in locally over the store (with the password its
# configuration gives) and ends the program; add_local_user gives a user that desktop. The user
# logs in: the grid shows the firm's row chosen and the field, focused, "220" (the witness tells the
# focused edit's text); the firm's row clicked and the field clicked again, "220" again; the user
# ends the program; started again, the same. Each step is pictured by the witness.
#
# Usage: field_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the grid's first row
# at 70,92, the field's middle at 120,191, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

make_store QX_FIELD_STORE

# --- the designer logs in locally over the store once, then the user is added ---
desktop_user_after_designer Фирмы

# --- a user of the desktop, through a restart ---
for step in user again; do
  user_at_desktop "$step" Фирмы
  # The field is the desktop's first edit stop: it has the keyboard focus at once.
  wait_lines "$out" "$desktop edit \"220\"" 1 || fail "$step: the field of the element Второй does not show 220"
  click 70 92  # the firm's row: the grid has the focus
  click 120 191  # the field again
  wait_lines "$out" "$desktop edit \"220\"" 2 || fail "$step: the field clicked does not show 220"
  exit_through exit_tool 1 "$step"
done

[ "$failures" -eq 0 ] || exit 1
echo "field program end to end: passed"

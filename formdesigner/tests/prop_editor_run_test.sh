#!/usr/bin/env bash
# The property-editor window through the real program on a real X server with a window manager
# (openbox): scripts/run.sh on a fresh folder, xdotool types. The designer logs in; F11 opens the
# window "Свойства объекта" over an empty selection ("Ничего не выделено"), a second F11 brings the
# same window forward (still one); after a log-out and a restart of the program F11 opens it again.
# A user of the store (Login\LocalLogin) has the action disabled: F11 opens nothing and the tool
# bar has no "Редактор свойств". The program's witness (QX_TEST_WITNESS) tells what shows and
# pictures each step.
#
# Usage: prop_editor_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <picture folder>
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
add_user=$3
begin_run "$2" "$4"
folder="$work/fresh"

start_wm || fail "openbox did not start"

prop_window='window "Свойства объекта" "Ничего не выделено"'
designer_desktop='witness: desktop "Рабочий стол конструктора" tools:'

# The F11 key to the program's main window.
f11() {
  local main
  main=$(xdotool search --name '^Quorvantis$' | head -1)
  [ -n "$main" ] && xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool key F11
  sleep 0.6
}

# The property window closed by its close box: it covers the right end of the designer's bar.
close_prop_window() {
  local bars
  bars=$(grep -cF "$designer_desktop${designer_tools#tools:} entities" "$out")
  click 817 13
  wait_lines "$out" "$designer_desktop${designer_tools#tools:} entities" $((bars + 1)) ||
    fail "the property window did not close"
}

# --- the designer on a fresh folder ---
start designer
login designer ""
wait_lines "$out" "$designer_desktop" 1 || fail "no designer's desktop"
grep -F "$designer_desktop" "$out" | head -1 | grep -qF "[Редактор свойств]" ||
  fail "the property editor's action is not on the designer's tool bar"
f11
wait_lines "$out" "$prop_window" 1 || { fail "F11 showed no property window with an empty selection"; cat "$out"; }
# A click on the desktop, then F11 again: the same window comes forward, no second one.
click 500 600
f11
sleep 1
grep -F "$prop_window" "$out" | grep -qF "$prop_window $prop_window" && fail "a second F11 opened a second window"
close_prop_window
designer_logout_tool
wait_lines "$out" "witness: dialog TLoginDialog" 2 || fail "log-out did not bring the dialog back"
click 594 431
wait_end || fail "Cancel did not end the program cleanly"
cat "$out"

# --- the designer again, after the restart ---
start designer-again
login designer ""
wait_lines "$out" "$designer_desktop" 1 || fail "no designer's desktop after the restart"
f11
wait_lines "$out" "$prop_window" 1 || fail "F11 showed no property window after the restart"
close_prop_window
designer_logout_tool
wait_lines "$out" "witness: dialog TLoginDialog" 2 || fail "the second log-out did not bring the dialog back"
click 594 431
wait_end || fail "Cancel did not end the program cleanly after the restart"
cat "$out"

# --- a user of the store: the action is disabled ---
add_store_user
start user
login kladovshik Pw12345
user_desktop='witness: desktop "Рабочий стол "Склад"" tools:'
wait_lines "$out" "$user_desktop" 1 || fail "no user desktop"
f11
sleep 1
grep -qF 'window "Свойства объекта"' "$out" && fail "F11 opened the property window in a user's session"
grep -F "$user_desktop" "$out" | grep -qF "[Редактор свойств]" && fail "the user's tool bar has the property editor"
exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no exit question"
click 469 420
wait_end || fail "Yes to the exit question did not end the program cleanly"
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "property editor end to end: passed"

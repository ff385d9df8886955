#!/usr/bin/env bash
# A new user's first hour on a real X server with a real window manager (openbox, started here):
# scripts/run.sh starts the program on a fresh folder and xdotool moves, clicks and types.
# - The login dialog's name drop-down is opened and closed three ways (a click outside, Escape, an
#   item picked); the mouse must still reach the dialog: the item picked and Ok clicked log the
#   designer in.
# - The log-out tool's hint shows when the pointer rests on it.
# - A wrong password's notice shows above the full-screen main window: the window under the pointer
#   at the notice's place is not the main window.
# - The user button with no server given: its hint shows, and the notice says that no server is set.
# - A restart on the same store after one of its banks was written over: the designer button logs
#   in, the damaged bank is moved aside unchanged and the notice says so; Yes to the exit question.
# - A registry file that is not one is moved aside, unchanged, a message box says so, and the
#   program starts on a fresh registry.
# The program's witness (QX_TEST_WITNESS) tells what shows and pictures each step.
#
# Usage: first_hour_test.sh <run.sh> <Quorvantis2> <picture folder>
# The places pointed at are those of the program's windows on a 1024x768 screen.
set -u
# shellcheck source=program_run_lib.sh
source "$(dirname "$0")/program_run_lib.sh"
run=$1
begin_run "$2" "$3"

start_wm || fail "openbox did not start"

# Starts the program on the folder without waiting for the login dialog (a message box may come first).
launch() {
  out="$work/$1.out"
  QX_TEST_WITNESS="$pictures/$1" bash "$run" "$2" >"$out" 2>&1 &
  pid=$!
}
# Once the main window shows, it gets the keyboard, as a click on it would give it.
focus_main() {
  local window=
  for _ in $(seq 100); do
    window=$(main_window)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] && xdotool windowfocus --sync "$window"
  sleep 0.5
}
main_window() { xdotool search --onlyvisible --name '^Quorvantis$' 2>/dev/null | head -1; }
# The top-level window under the pointer at x, y.
window_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p'
}
# True when a window of ours other than the main window is under the pointer at x, y.
above_main_at() {
  local window main
  window=$(window_at "$1" "$2")
  main=$(main_window)
  [ -n "$window" ] && [ "$window" != 0 ] && [ -n "$main" ] && [ "$window" != "$main" ]
}
dialog='witness: dialog TLoginDialog'
# Waits until the notice has gone and the dialog alone shows.
dialog_alone() {
  for _ in $(seq 100); do
    [ "$(tail -1 "$out")" = "$dialog" ] && return 0
    sleep 0.1
  done
  return 1
}

# --- the designer on a fresh folder, then the name drop-down of the dialog ---
folder="$work/fresh"
launch designer "$folder"
wait_lines "$out" "$dialog" 1 || fail "no login dialog"
focus_main
login designer ""
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop"
designer_logout_tool
wait_lines "$out" "$dialog" 2 || fail "log-out did not bring the dialog back"
# Another name typed, so that only the item picked below brings "designer" back.
click 540 373
xdotool key ctrl+a
xdotool type --delay 30 nobody
click 632 373                                  # the drop-down opens
above_main_at 540 394 || fail "the open drop-down is below the main window"
click 520 330                                  # a click outside closes it
click 632 373
xdotool key Escape                             # so does Escape
click 632 373
click 540 394                                  # and an item picked
click 507 431                                  # Ok, by the mouse
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 2 ||
  fail "after the drop-down the mouse did not log the designer in"

# --- the hint of a tool ---
xdotool mousemove "$(tool_x "$designer_tools" "Завершить сеанс")" 19  # the pointer rests on the log-out tool
wait_lines "$out" 'hint "Завершение текущего сеанса и переход в режим авторизации"' 1 ||
  fail "the log-out tool showed no hint"
designer_logout_tool
wait_lines "$out" "$dialog" 3 || fail "the second log-out did not bring the dialog back"

# --- a wrong password: the notice above the full-screen main window ---
login designer wrong1
if wait_lines "$out" "$dialog notice \"" 1; then
  # The notice stands in the lower left corner of the work area; the pointer on it holds it there.
  above_main_at 40 740 || fail "the notice is not above the main window"
  xdotool mousemove 500 200
else
  fail "a wrong password showed no notice"
fi
dialog_alone || fail "the wrong password's notice did not go"

# --- the user button with no server given: the notice says so, the dialog stays ---
xdotool mousemove 402 431
wait_lines "$out" 'hint "Пользователь"' 1 || fail "the user button showed no hint"
click 402 431
wait_lines "$out" "$dialog notice \"Не указан сервер\"" 1 || fail "a user login with no server did not say so"
xdotool mousemove 500 200
dialog_alone || fail "the no-server notice did not go"
click 594 431                                  # Cancel
wait_end || fail "Cancel did not end the program cleanly"
cat "$out"

# --- a restart on the same store, one of its banks written over: set aside, the store rebuilt ---
bank="$folder/qxs/WorkArea/00001.qxo"
if [ -f "$bank" ]; then
  # 2 KB of garbage a quarter into the bank, past its header, over its records.
  head -c 2048 /dev/urandom | dd of="$bank" bs=1 seek=$(($(stat -c %s "$bank") / 4)) conv=notrunc status=none
  cp "$bank" "$work/damaged.qxo"
else
  fail "the designer's session left no bank $bank"
fi
launch restart "$folder"
wait_lines "$out" "$dialog" 1 || fail "no login dialog after the restart"
focus_main
click 438 431                                  # the designer button logs the designer in
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop after the restart"
wait_lines "$out" "Повреждённые файлы хранилища отложены: $bank.damaged" 1 ||
  fail "the damaged bank's notice did not show"
cmp -s "$work/damaged.qxo" "$bank.damaged" || fail "the damaged bank did not stay as it was"
xdotool mousemove 500 300
sleep 3
designer_exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no exit question"
click 469 420                                  # Yes
wait_end || fail "Yes to the exit question did not end the program cleanly"
cat "$out"

# --- a registry file that is not one ---
folder="$work/foreign"
mkdir -p "$folder"
printf 'not a registry file, a note left here\n' >"$folder/qx.qxr"
cp "$folder/qx.qxr" "$work/foreign.qxr"
launch foreign "$folder"
box=
for _ in $(seq 600); do
  box=$(main_window)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no message box for the damaged registry file"
grep -qF "перенесён в $folder/qx.qxr.damaged" "$folder/Quorvantis2.log" 2>/dev/null ||
  fail "the log does not name where the registry file went"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
wait_lines "$out" "$dialog" 1 || fail "no login dialog after the message box"
focus_main
cmp -s "$work/foreign.qxr" "$folder/qx.qxr.damaged" || fail "the damaged registry file did not stay as it was"
click 594 431
wait_end || fail "Cancel did not end the program cleanly"
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "first hour end to end: passed"

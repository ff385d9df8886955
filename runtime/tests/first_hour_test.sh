#!/usr/bin/env bash
# A new user's first hour on a real X server with a real window manager (openbox, started here):
# scripts/run.sh starts the program on a fresh folder and xdotool moves, clicks and types.
# - The login dialog's name drop-down is opened and closed three ways (a click outside, Escape, an
#   item picked); the mouse must still reach the dialog: the item picked and Ok clicked log the
#   designer in.
# - The log-out tool's hint shows when the pointer rests on it.
# - A wrong password's notice shows above the full-screen main window: the window under the pointer
#   at the notice's place is not the main window.
# - A registry file that is not one is moved aside, unchanged, a message box says so, and the
#   program starts on a fresh registry.
# The program's witness (QX_TEST_WITNESS) tells what shows and pictures each step.
#
# Usage: first_hour_test.sh <run.sh> <Quorvantis2> <picture folder>
# The places pointed at are those of the program's windows on a 1024x768 screen.
set -u
run=$1
program=$2
pictures=$3
rm -rf "$pictures"
mkdir -p "$pictures"
work=$(mktemp -d)
pid=
wm=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QX_PROGRAM="$program"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

openbox >"$work/openbox.out" 2>&1 &
wm=$!
# The window manager is up once it answers for its desktops.
for _ in $(seq 100); do
  xdotool get_num_desktops >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool get_num_desktops >/dev/null 2>&1 || fail "openbox did not start"

# Waits up to 60 s until the file holds the fixed text on at least count lines.
wait_lines() {
  for _ in $(seq 600); do
    [ "$(grep -cF -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 60 s for the program to end; its exit code.
wait_end() {
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid"
  local code=$?
  pid=
  return $code
}
start() {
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
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep 0.5
}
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
tools='tools: [Выйти из приложения] [Завершить сеанс]'
dialog='witness: dialog TLoginDialog'
logout_tool() { click 52 19; }

# --- the designer on a fresh folder, then the name drop-down of the dialog ---
folder="$work/fresh"
start designer "$folder"
wait_lines "$out" "$dialog" 1 || fail "no login dialog"
focus_main
click 540 373
xdotool key ctrl+a
xdotool type --delay 30 designer
click 540 396                                  # Ok (Ctrl+Enter) from the password: the name combo keeps Enter
xdotool key ctrl+Return
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $tools" 1 || fail "no designer's desktop"
logout_tool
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
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $tools" 2 ||
  fail "after the drop-down the mouse did not log the designer in"

# --- the hint of a tool ---
xdotool mousemove 52 19
wait_lines "$out" 'hint "Завершение текущего сеанса и переход в режим авторизации"' 1 ||
  fail "the log-out tool showed no hint"
logout_tool
wait_lines "$out" "$dialog" 3 || fail "the second log-out did not bring the dialog back"

# --- a wrong password: the notice above the full-screen main window ---
click 540 373
xdotool key ctrl+a
xdotool type --delay 30 designer
click 540 396
xdotool type --delay 30 wrong1
xdotool key ctrl+Return
if wait_lines "$out" "$dialog notice \"" 1; then
  # The notice stands in the lower left corner of the work area; the pointer on it holds it there.
  above_main_at 40 740 || fail "the notice is not above the main window"
  xdotool mousemove 500 200
else
  fail "a wrong password showed no notice"
fi
for _ in $(seq 100); do
  [ "$(tail -1 "$out")" = "$dialog" ] && break
  sleep 0.1
done
click 594 431                                  # Cancel
wait_end || fail "Cancel did not end the program cleanly"
cat "$out"

# --- a registry file that is not one ---
folder="$work/foreign"
mkdir -p "$folder"
printf 'not a registry file, a note left here\n' >"$folder/qx.qxr"
cp "$folder/qx.qxr" "$work/foreign.qxr"
start foreign "$folder"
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

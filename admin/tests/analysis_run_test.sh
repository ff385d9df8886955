#!/usr/bin/env bash
# The designer's model analysis, statistics and data windows in the real program on a real X server
# with a window manager (openbox), driven by xdotool keys and mouse only, over field_program_store's
# store, whose class of firms relates to no other. The designer opens the analysis (Ctrl+Alt+W): the
# metadata statistics, the unused class and the data statistics; the data statistics' fix
# "Сбросить статистику" runs and the list is built anew. The statistics window (Ctrl+Alt+C) shows
# the storage counters, which change while the designer opens the desktop "Фирмы". "Данные" (Ctrl+Alt+D) asks for the
# integrity check, which nothing answers in this local start: the window keeps its text. A user of
# the desktop has none of the three: the keys open nothing of them. The witness (QX_TEST_WITNESS)
# tells the analysis rows and fix buttons with their screen points, the data window's text and the
# statistics rows, and pictures each step.
#
# Usage: analysis_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the data window in the
# middle (its check at 335,278, Ok at 660,508); the analysis rows and fix buttons where the witness
# shows them.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"
make_store QX_FIELD_STORE

analysis='witness: dialog TOMAnalyzeDialog'
# The analysis rows: the end of the window's line (the selected sign's text before them may break it).
signs=' signs ['
last_seen() { grep -aF "$1" "$out" | tail -1; }
# The screen point the witness's last line holding $1 gives after $2 (" x,y"), as "x y".
point_after() { last_seen "$1" | grep -o -- "$2 [0-9]*,[0-9]*" | tail -1 | sed 's/.* //; s/,/ /'; }

start designer
login designer Secret7
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "no designer's desktop over the store"

# --- the analysis ---
main_key ctrl+alt+w
wait_lines "$out" " signs [Статистика метаданных" 1 || fail "Ctrl+Alt+W showed no analysis"
for group in "Статистика метаданных" "Неиспользуемый класс" "Статистика данных"; do
  last_seen "$signs" | grep -qF "[$group " || fail "the analysis has no group $group"
done
# The data statistics' sign selected (its group, then the child below it), then its fix.
click $(point_after "$signs" "\[Статистика данных")
xdotool key Right Down
wait_lines "$out" "fix [Сбросить статистику" 1 || fail "the data statistics' sign shows no fix"
# The list built anew has nothing selected and no fix. The button a click first gives the focus to
# may take only the second click.
rebuilt=
for attempt in 1 2; do
  click $(point_after "$signs" "fix \[Сбросить статистику")
  for _ in $(seq 100); do
    last_seen "$signs" | grep -qF " fix [" || { rebuilt=1; break; }
    sleep 0.1
  done
  [ -n "$rebuilt" ] && break
done
[ -n "$rebuilt" ] || fail "the fix did not rebuild the list"
shown=$(grep -cF "$signs" "$out")
last_seen "$signs" | grep -qF "[Статистика данных " || fail "the rebuilt list has no data statistics"
main_key Escape
wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 2 || fail "the analysis did not close"

# --- the statistics window, its counters changing while the designer works ---
main_key ctrl+alt+c
wait_lines "$out" 'window "Статистика" [' 1 || fail "Ctrl+Alt+C showed no statistics window"
first=$(last_seen 'window "Статистика" [' | sed 's/.*window "Статистика"//')
choose_user_desktop Фирмы  # the desktop's grid and field read the store
changed=
for _ in $(seq 300); do
  now=$(last_seen 'window "Статистика" [' | sed 's/.*window "Статистика"//')
  [ -n "$now" ] && [ "$now" != "$first" ] && { changed=1; break; }
  sleep 0.1
done
[ -n "$changed" ] || fail "the statistics did not change while the designer worked"

# --- the data window: nothing answers the check in a local start ---
main_key ctrl+alt+d
wait_lines "$out" 'text "................"' 1 || fail "Ctrl+Alt+D showed no data window"
click 335 278  # "Проверка ссылочной целостности"
sleep 2  # nothing is to come: the time an answer would have had
last_seen 'text "' | grep -qF 'text "................"' || fail "the data window's text changed"
click 660 508  # Ok
wait_lines "$out" "witness: desktop \"Рабочий стол \"Фирмы\"\" $designer_head" 1 || fail "the data window did not close"
exit_through designer_exit_tool 1 designer >/dev/null

# --- a user: none of the three ---
add_desktop_user Фирмы
user_at_desktop user Фирмы
for key in ctrl+alt+w ctrl+alt+d ctrl+alt+c; do main_key "$key"; done
sleep 2
grep -aqF -e "TOMAnalyzeDialog" -e "TDataAnalysisDialog" -e 'window "Статистика"' "$out" && fail "the user opened a designer's window"
exit_through exit_tool 1 user >/dev/null

[ "$failures" -eq 0 ] || exit 1
echo "analysis windows end to end: passed"

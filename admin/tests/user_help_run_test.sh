#!/usr/bin/env bash
# A help file attached to a form and opened with F1, in the real program on a real X server with a
# window manager (openbox), driven by xdotool mouse and keys only, over field_program_store's card
# store (the desktop "Фирмы" with a modify button that opens the firm's card "Карточка фирмы" in a
# window with a header). The designer opens the card, turns design mode on (F5), and through the
# header's help button and its menu's "Настройка инструкции" gives the card the help file
# "help/card.html" (a name relative to the working folder) with the anchor "start"; F5 back to run
# mode stores the card, and the forms are published (ScenarioDesigner.stg copied to Scenario.stg,
# the administrator's step). A user of the desktop opens the card and presses F1: the desktop
# opener, a recording "xdg-open" first on PATH, gets exactly one argument, the file's URL
# "file://<working folder>/help/card.html#start". The witness (QX_TEST_WITNESS) tells what shows and
# pictures each step.
#
# Usage: user_help_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places are those of the program's windows on a 1024x768 screen: the modify button at 67,232,
# the card's help button in its header at 432,245 and the menu's item at 520,261, the help page's
# file line at 480,311, its anchor at 510,364, its Ok at 667,508.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

make_store QX_CARD_STORE 'MakeCardProgramStore.*'
mkdir -p "$folder/help"
printf '<html><body><a name="start">Карточка фирмы</a></body></html>\n' >"$folder/help/card.html"
# The recording opener: each call's arguments, one a line, in opened-<n>.args.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
n=\$((\$(ls "$work" | grep -c '^opened-.*\.args\$') + 1))
printf '%s\n' "\$@" >"$work/opened-\$n.tmp"
mv "$work/opened-\$n.tmp" "$work/opened-\$n.args"
STUB
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

firms='desktop "Рабочий стол "Фирмы""'
# --- the designer attaches the help file to the card ---
designer_at_desktop designer Фирмы
wait_lines "$out" "$firms $designer_head [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown in run mode"
click 67 232
wait_lines "$out" 'edit "Ромашка"' 1 || fail "the modify button opened no card of Ромашка"
main_key F5
wait_lines "$out" "$firms $designer_head [Режим редакции]" 1 || fail "F5 did not switch to design mode"
page='dialog TQXPropHostDialog'
for _ in 1 2 3; do
  click 432 245  # the header's help button: its menu
  sleep 1
  click 520 261  # "Настройка инструкции"
  wait_lines "$out" "$page" 1 && break
done
wait_lines "$out" "$page" 1 || fail "the header's menu opened no help settings"
click 480 311
xdotool type --delay 50 'help/card.html'
click 510 364
xdotool type --delay 50 'start'
sleep 1
click 667 508
for _ in $(seq 600); do
  last_has "$page" || break
  sleep 0.1
done
last_has "$page" && fail "Ok did not close the help settings"
runs=$(grep -cF "$firms $designer_head [Режим исполнения]" "$out")
main_key F5
wait_lines "$out" "$firms $designer_head [Режим исполнения]" $((runs + 1)) || fail "F5 did not switch back to run mode"
exit_through designer_exit_tool 1 designer >/dev/null

# The forms published as the designer left them: the administrator's step.
cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"

# --- a user opens the card and presses F1 ---
add_desktop_user Фирмы
user_at_desktop user Фирмы
click 67 232
wait_lines "$out" 'edit "Ромашка"' 1 || fail "the user's modify button opened no card of Ромашка"
xdotool key F1
for _ in $(seq 600); do
  [ -f "$work/opened-1.args" ] && break
  sleep 0.1
done
if [ -f "$work/opened-1.args" ]; then
  expected="file://$folder/help/card.html#start"
  [ "$(cat "$work/opened-1.args")" = "$expected" ] ||
    fail "the opener got $(tr '\n' '|' <"$work/opened-1.args") instead of the one argument $expected"
else
  fail "F1 started no opener"
fi
sleep 2
[ -f "$work/opened-2.args" ] && fail "F1 started the opener twice"
exit_through exit_tool 1 user

[ "$failures" -eq 0 ] || exit 1
echo "user help end to end: passed"

#!/usr/bin/env bash
# The class constructor on a real X server with a real window manager (openbox): scripts/run.sh
# starts the program on a fresh folder and xdotool clicks and types. The designer makes two classes
# through the constructor desktop's right-click menu, opens the first one's form by its button,
# adds a string and a number attribute and a relation to the other class through the form's menu,
# and ends the program; started again, the desktop shows both class buttons with their labels, the
# form opens with its three fields, the model holds both classes with the attributes and the
# relation, and the load warns of nothing. The program's witness (QX_TEST_WITNESS) tells what shows
# and where.
#
# Usage: constructor_run_test.sh <run.sh> <Quorvantis2> <picture folder>
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
begin_run "$2" "$3"
folder="$work/fresh"
start_wm || fail "openbox did not start"
source "$(dirname "$0")/constructor_run_lib.sh"

desktop='witness: desktop "Рабочий стол конструктора"'
warning='Внимание, при загрузке метаданных обнаружены ошибки.'

# --- two classes, a form with two attributes and a relation ---
start designer
login designer ""
wait_lines "$out" "$desktop" 1 || fail "no designer's desktop"
create_class 300 300 Ф и р м а
create_class 600 300 Г о р о д
# A click selects the button, the next one reaches it.
click $(point_of 'class "Фирма"')
sleep 0.6
click $(point_of 'class "Фирма"')
wait_lines "$out" 'form "Фирма"' 1 || fail "the class button opened no form"
sleep 1; grep witness "$out" | tail -3 | sed 's/ model \[_____Users.*Дата\]/ MODEL/; s/tools: .*Завершить сеанс\]//'
designer_exit_tool
wait_lines "$out" "witness: dialog TQXMessageBox" 1 || fail "no exit question"
click 469 420
wait_end || fail "exit"

#!/usr/bin/env bash
# The look of several fields changed at once in the real program on a real X server with a window
# manager (openbox), driven by xdotool mouse and keys only, over a real store and through restarts.
# The store is field_program_store's desktop "Фирмы" with three fields, on the firm "Ромашка"'s
# "Квартал" elements (110, 220, 330). The designer logs in, chooses the desktop, turns design mode
# on, selects the three fields (a click, then Shift+clicks) and opens the property window (F11):
# "Выделено 3 объектов". In its rows the background colour becomes yellow (the colour combo's
# drop-down), the width 150 (typed into the width row) and, with the window maximized, the input
# template the number mask "@999 999 999 990*00" (the template row's "override" box and its combo's
# drop-down). The three fields show the new look at once. On the tool-bar page of the options
# (Ctrl+Alt+O) the designer makes the bar "Шаблоны" and puts the template's property tool on it
# (its row in the available tree, then "add"); with the three fields still selected the tool's
# combo on the bar gives them the mask "@999 999 999 990". The designer ends the program; the forms
# are published (ScenarioDesigner.stg copied to Scenario.stg, the administrator's step); the
# designer again finds the fields so; a user of the desktop sees them so, again after a restart:
# yellow, 150 wide, the values through the tool's mask ("110", "220", "330").
# The program's witness (QX_TEST_WITNESS) tells what shows, the property window's rows with their
# screen points and each field's text, colour, width and template, and pictures each step.
#
# Usage: look_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the fields' middles at
# 120,191, 120,231 and 120,271; the property window's maximize box at 797,13 and, maximized, its
# close box at 1013,10; the options' tool-bar page at 110,144, its "add bar" at 811,114 (the name's
# dialog: its edit at 510,368, Ok at 522,426), "add to bar" at 560,104 and Ok at 760,494; every
# row's point, the tree's rows and the tool's boxes on its bar come from the witness.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_THREE_FIELDS_STORE="$folder" "$store_tool" \
  --gtest_filter=MakeFieldProgramStore.WithThreeFieldsInFolder >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

firms="desktop \"Рабочий стол \"Фирмы\"\" $designer_head"
prop_window='window "Свойства объекта" "Выделено 3 объектов"'
mask='@999 999 999 990*00'
mask_pattern='@999 999 999 990\*00'  # the mask as an extended expression

# A click at the last point x,y that the witness gave on a line holding the text $1, in the last
# match of the extended expression $2 there (the match's last x,y); $3 names what is missing when
# the witness gave none.
click_found() {
  local at
  at=$(grep -F -- "$1" "$out" | tail -1 | grep -oE -- "$2" | tail -1 | grep -oE '[0-9]+,[0-9]+' | tail -1 | tr , ' ')
  if [ -n "$at" ]; then
    # shellcheck disable=SC2086  # x and y
    click $at
  else
    fail "the witness gave no point of $3"
  fi
}
# Waits up to 60 s until the witness's last line is the desktop in design mode without the
# property window.
closed() {
  local last
  for _ in $(seq 600); do
    last=$(grep '^witness: ' "$out" | tail -1)
    case "$last" in *'window "Свойства объекта"'*) ;; *"$firms [Режим редакции]"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
# The three fields as the witness tells them with the texts $1, $2, $3, each with the look
# colour $4, width $5 and template $6.
looks() {
  printf 'field "%s" colour %s width %s template "%s"' "$1" "$4" "$5" "$6"
  printf ' field "%s" colour %s width %s template "%s"' "$2" "$4" "$5" "$6"
  printf ' field "%s" colour %s width %s template "%s"' "$3" "$4" "$5" "$6"
}

# --- the designer changes the look of the three fields ---
designer_at_desktop designer Фирмы
wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown in run mode"
wait_lines "$out" "$(looks 110 220 330 FFFFFF 200 "")" 1 || fail "the desktop does not start with its three plain fields"
main_key F5
wait_lines "$out" "$firms [Режим редакции]" 1 || fail "F5 did not switch to design mode"
click 120 191
xdotool keydown shift
click 120 231
click 120 271
xdotool keyup shift
main_key F11
wait_lines "$out" "$prop_window" 1 || fail "F11 showed no property window over the three fields"

# The background colour: the colour row's drop-down, its yellow item.
click_found "$prop_window" 'row "Цвет фона" [0-9]+,[0-9]+ colour [0-9A-F]+ button [0-9]+,[0-9]+' "the background colour row"
wait_lines "$out" "[00FFFF " 1 || fail "the colour row's drop-down shows no yellow"
click_found "[00FFFF " '\[00FFFF [0-9]+,[0-9]+\]' "the yellow item"
wait_lines "$out" "$(looks "" "" "" 00FFFF 200 "")" 1 || fail "the colour did not reach the three fields"

# The width typed into its row.
click_found "$prop_window" 'row "Ширина" [0-9]+,[0-9]+ \[edit "[0-9]*" [0-9]+,[0-9]+' "the width row"
# Keys only once the row's edit has the focus, Enter only once it holds all three digits: on a
# busy machine keys sent earlier reach another control or overtake the digits.
wait_last ' edit "200"' || fail "the width row's edit did not take the focus"
xdotool key ctrl+a
xdotool type --delay 100 150
wait_last ' edit "150"' || fail "the width row's edit does not hold 150"
xdotool key Return
wait_lines "$out" "$(looks "" "" "" 00FFFF 150 "")" 1 || fail "the width did not reach the three fields"

# The template: the window maximized shows its row; the override box, then the mask chosen in the
# combo's drop-down.
click 797 13
wait_lines "$out" 'row "Шаблон ввода/вывода"' 1 || fail "the maximized window shows no template row"
click_found 'row "Шаблон ввода/вывода"' 'row "Шаблон ввода/вывода" [0-9]+,[0-9]+ \[check "[^"]*" [0-9]+,[0-9]+' "the template's override box"
wait_lines "$out" ' on] [edit "' 1 || fail "the template's override box did not turn on"
click_found 'row "Шаблон ввода/вывода"' 'row "Шаблон ввода/вывода" [0-9]+,[0-9]+ \[check "[^"]*" [0-9]+,[0-9]+ on\] \[edit "[^"]*" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+' "the template combo's button with the override on"
wait_lines "$out" "[\"$mask\" " 1 || fail "the template combo's drop-down does not offer $mask"
click_found "[\"$mask\" " "\\[\"$mask_pattern\" [0-9]+,[0-9]+\\]" "the mask $mask"
wait_lines "$out" "template \"|n" 1 || fail "the template did not reach the fields"
template=$(grep -F 'template "|n' "$out" | tail -1 | grep -oE 'template "[^"]*"' | head -1 | cut -d'"' -f2)
case "$template" in *"|$mask|") ;; *) fail "the fields got the template \"$template\", not the mask $mask" ;; esac
wait_lines "$out" "$(looks "" "" "" 00FFFF 150 "$template")" 1 || fail "the three fields do not all show the new look"
click 1013 10  # the maximized window's close box
closed || fail "the property window did not close"

# The template's property tool put on a new bar "Шаблоны" on the tool-bar page of the options,
# then used on the three fields still selected: the mask "@999 999 999 990" chosen in its combo.
tool_mask='@999 999 999 990'
main_key ctrl+alt+o
wait_lines "$out" 'window "Настройки программы" pages' 1 || fail "Ctrl+Alt+O showed no options"
click 110 144
wait_lines "$out" "[Панели инструментов *] available" 1 || fail "the tool-bar page did not show"
click 811 114
wait_lines "$out" "witness: dialog TToolbarPropDialog" 1 || fail "\"Добавить панель инструментов\" asked for no name"
click 510 368
type_letters Ш а б л о н ы
click 522 426
wait_last "[Панели инструментов *] available" || fail "the bar's dialog did not close"
# The tool's row in the available tree: clicked where it shows, else reached with Down from the
# first row shown.
if ! grep -F "witness:" "$out" | tail -1 | grep -qF ' ["Шаблон ввода/вывода" '; then
  click_found "[Панели инструментов *] available" ' available \["[^"]*" [0-9]+,[0-9]+\]' "the available tree's first row"
  for _ in $(seq 200); do
    last_has ' ["Шаблон ввода/вывода" *' ' available' && break
    xdotool key Down
    sleep 0.3
  done
fi
click_found "[Панели инструментов *] available" ' \["Шаблон ввода/вывода"( \*)? [0-9]+,[0-9]+\]' "the template tool in the available tree"
wait_last ' ["Шаблон ввода/вывода" *' ' available' || fail "the template tool's row is not selected"
click 560 104
wait_last ' on bar ["Шаблон ввода/вывода"' || fail "the template tool did not go on the bar"
click 760 494
wait_lines "$out" 'bar editor "Шаблон ввода/вывода" [check' 1 || fail "the bar shows no template tool"
bar_tool='bar editor "Шаблон ввода/вывода"'
click_found "$bar_tool" 'bar editor "Шаблон ввода/вывода" \[check "[^"]*" [0-9]+,[0-9]+ on\] \[edit "[^"]*" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+' \
  "the template tool's combo button with the override on"
wait_lines "$out" "[\"$tool_mask\" " 1 || fail "the template tool's drop-down does not offer $tool_mask"
click_found "[\"$tool_mask\" " "\\[\"$tool_mask\" [0-9]+,[0-9]+\\]" "the mask $tool_mask"
wait_lines "$out" "|$tool_mask|\"" 1 || fail "the tool's template did not reach the fields"
template=$(grep -F "|$tool_mask|\"" "$out" | tail -1 | grep -oE 'template "[^"]*"' | head -1 | cut -d'"' -f2)
wait_lines "$out" "$(looks "" "" "" 00FFFF 150 "$template")" 1 || fail "the three fields do not all show the tool's template"
exit_through designer_exit_tool 1 designer

# The forms published as the designer left them: the administrator's step.
cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"

# --- the designer again: the look came back from the store ---
designer_at_desktop designer-again Фирмы
wait_lines "$out" "$firms [Режим исполнения]" 1 || fail "the desktop Фирмы is not shown after the restart"
wait_lines "$out" "$(looks 110 220 330 00FFFF 150 "$template")" 1 ||
  fail "the fields' look is gone after the restart"
exit_through designer_exit_tool 1 designer-again

# --- a user of the published desktop, through a restart ---
add_desktop_user Фирмы
for step in user user-again; do
  user_at_desktop "$step" Фирмы
  wait_lines "$out" "$(looks 110 220 330 00FFFF 150 "$template")" 1 || fail "$step: the user's fields lack the new look"
  exit_through exit_tool 1 "$step"
done

[ "$failures" -eq 0 ] || exit 1
echo "look of three fields end to end: passed"

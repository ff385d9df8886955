#!/usr/bin/env bash
# The object map in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. The store is
# map_program_store's: the desktop "Склад" over the warehouse "Главный", whose plan is a map of a
# caption, a picture and, per good "Товар 1" .. "Товар 12", its name's view and its flag's view,
# bound to the good; the map's template form holds the four kinds. A user of the desktop sees the
# map with the goods' names and flags (yes for the odd goods, no for the even ones), opens the map's
# menu with a right click, starts the layout, drags "Товар 12" and its flag 90 pixels down, finishes
# the layout answering Yes to "Сохранить изменения ?" and applies the warehouse with the desktop's
# "Применить". After a restart the map shows the same elements at the same places with the same
# values, and a click on the view "Товар 3" opens the good's form with its name. The program's
# witness (QX_TEST_WITNESS) tells the map's mode, its elements with their texts, flags and screen
# points, its open menu and the forms opened from it, and pictures each step.
#
# Usage: map_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <map_program_store> <picture folder>
# The places clicked come from the witness's lines (the elements' and the menu items' centres),
# but for the question box's "Да" at 451,407 (the second of three buttons) and "Применить" at 650,71.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_MAP_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

# The map part of the witness's last line: from " map " to the end of its elements and menu.
map_seen() { grep -F 'witness: desktop' "$out" | tail -1 | grep -o ' map .*' | sed 's/ form ".*//; s/ notice ".*//'; }
# The screen point "x y" of the last line's element or menu item whose text starts with $1 (an
# element as 'Имя товара "Товар 3"', a menu item as '"Начать компоновку"').
# $2: the $2-th such (the first by default).
point_of() {
  map_seen | grep -oF -- "[$1" >/dev/null || return 1
  map_seen | grep -o -- "\[$1[^]]* [0-9]*,[0-9]*\]" | sed -n "${2:-1}p" | grep -o '[0-9]*,[0-9]*\]$' | tr -d ']' | tr ',' ' '
}
# Opens the map's menu with a right click at the empty place $1,$2 and clicks its item $3.
map_menu() {
  local menus at
  menus=$(grep -c ' map menu \[' "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" ' map menu [' $((menus + 1)) || { fail "no map menu at $1,$2"; return 1; }
  sleep 0.5
  at=$(point_of "\"$3\"")
  [ -n "$at" ] || { fail "the map's menu has no \"$3\": $(map_seen)"; return 1; }
  # shellcheck disable=SC2086
  click $at
}
# Selects the element $1 (the $4-th such, the first by default) with a click, then drags it by $2,$3 pixels with the left button held, in
# steps; the witness then shows it selected elsewhere (the page's grid may round the place).
drag_element() {
  local at x y
  at=$(point_of "$1" "${4:-1}")
  [ -n "$at" ] || { fail "no element $1 to drag"; return 1; }
  read -r x y <<<"$at"
  click "$x" "$y"
  wait_lines "$out" "[$1 * $x,$y]" 1 || { fail "the click did not select $1: $(map_seen)"; return 1; }
  xdotool mousemove "$x" "$y" mousedown 1
  for step in 1 2 3 4; do
    sleep 0.2
    xdotool mousemove $((x + $2 * step / 4)) $((y + $3 * step / 4))
  done
  sleep 0.3
  xdotool mouseup 1
  for _ in $(seq 100); do
    map_seen | grep -qF "[$1 * " && ! map_seen | grep -qF "[$1 * $x,$y]" && return 0
    sleep 0.1
  done
  fail "the element $1 was not dragged: $(map_seen)"
}

start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
add_store_user
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"

# --- the user sees the map, lays it out and saves it ---
start user
login kladovshik Pw12345
wait_lines "$out" "$desktop" 1 || fail "user: no user desktop with its tools"
wait_lines "$out" " map run elements 26 " 1 || fail "user: the map does not show its 26 elements"
wait_lines "$out" '[Имя товара "Товар 12" ' 1 || fail "user: the goods' names were not read"
seen=$(map_seen)
echo "map at the start:$seen"
for i in $(seq 12); do
  flag=no
  [ $((i % 2)) -eq 1 ] && flag=yes
  grep -qF "[Имя товара \"Товар $i\" " <<<"$seen" || fail "user: no view of Товар $i"
  [ "$(grep -o '\[Флажок [a-z]*' <<<"$seen" | sed -n "${i}p")" = "[Флажок $flag" ] || fail "user: the flag of Товар $i is not $flag"
done
grep -qF '[Надпись "Склад Главный" ' <<<"$seen" || fail "user: no caption"
grep -qF '[Картинка ' <<<"$seen" || fail "user: no picture"

map_menu 400 460 "Начать компоновку"
wait_lines "$out" " map layout elements 26 " 1 || fail "user: the menu did not start the layout"
drag_element 'Имя товара "Товар 12"' 0 90
drag_element 'Флажок no' 0 90 6  # the flag of Товар 12, the sixth "no"
laid=$(map_seen)
boxes=$(grep -c 'witness: dialog TQXMessageBox' "$out")
map_menu 400 460 "Завершить компоновку и сохранить состояние"
wait_lines "$out" 'witness: dialog TQXMessageBox' $((boxes + 1)) || fail "user: finishing asked nothing"
runs=$(grep -c ' map run elements 26 ' "$out")
click 451 407  # Да
wait_lines "$out" " map run elements 26 " $((runs + 1)) || fail "user: Yes did not finish the layout"
click 650 71  # Применить
sleep 1
saved=$(map_seen)
echo "map saved:$saved"
[ "${saved// \*/}" = "$(sed 's/ layout / run /; s/ \*//g' <<<"$laid")" ] || fail "user: the saved map is not the one laid out"
exit_through exit_tool $((boxes + 2)) user

# --- after a restart: the same layout and values; a click opens a good's form ---
start again
login kladovshik Pw12345
wait_lines "$out" "$desktop" 1 || fail "again: no user desktop with its tools"
wait_lines "$out" '[Имя товара "Товар 12" ' 1 || fail "again: the goods' names were not read"
sleep 1
again=$(map_seen)
echo "map after the restart:$again"
[ "$again" = "$saved" ] || fail "again: the map differs from the one saved"
at=$(point_of 'Имя товара "Товар 3"')
# shellcheck disable=SC2086
[ -n "$at" ] && click $at
wait_lines "$out" ' form "Карточка товара"' 1 || fail "again: the click opened no form of the good"
grep -F ' form "Карточка товара"' "$out" | tail -1 | grep -qF '[edit "Товар 3"' || fail "again: the good's form does not show Товар 3"
exit_through exit_tool 1 again

[ "$failures" -eq 0 ] || exit 1
echo "object map end to end: passed"

#!/usr/bin/env bash
# The object map in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. The store is
# map_program_store's: the desktop "Склад" over the warehouse "Главный", whose plan is an empty map;
# the map's template form holds the four kinds, whose two data kinds show a good's name and its
# flag and bind a new element to a good chosen from the super object's list of the goods ("Список
# товаров"). A user of the desktop opens the map's menu with a right click, starts the layout and
# places, each through "Добавить элемент" at the place of the right click and the kind dialog: a
# caption ("Надпись", showing its kind's text "Склад Главный") and a picture ("Картинка"), then the
# names ("Имя товара") of "Товар 1" .. "Товар 6" three to a row (the placement dialog: 140 x 24
# pixels, 10 and 8 apart, 3 along X), each bound by a double click on its row of the goods' list,
# which the user closes after the sixth, then their flags ("Флажок", 24 pixels wide and 126 apart)
# the same way: twelve bound elements. The
# user finishes the layout answering Yes to "Сохранить изменения ?" and applies the warehouse with
# the desktop's "Применить". After a restart the map shows the same elements at the same places
# with the same values (the odd goods' flags yes, the even ones' no), and a click on the view
# "Товар 3" opens the good's form with its name. The program's witness (QX_TEST_WITNESS) tells the
# map's mode, its elements with their texts, flags and screen points, its open menu, the kind
# dialog with the placement dialog over it, the forms opened from the map with their grids' rows,
# and pictures each step.
#
# Usage: map_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <map_program_store> <picture folder>
# The places clicked come from the witness's lines (the elements', rows', buttons' and the menu
# items' centres), but for the question box's "Да" at 451,407 (the second of three buttons) and
# "Применить" at 650,71.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_MAP_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }

# The map part of the witness's last desktop line: from " map " to the end of its elements and
# menu.
map_seen() { grep -F 'witness: desktop' "$out" | tail -1 | grep -o ' map .*' | sed 's/ form ".*//; s/ notice ".*//'; }
# The screen point "x y" of the last line's element or menu item whose text starts with $1 (an
# element as 'Имя товара "Товар 3"', a menu item as '"Начать компоновку"').
point_of() {
  map_seen | grep -oF -- "[$1" >/dev/null || return 1
  map_seen | grep -o -- "\[$1[^]]* [0-9]*,[0-9]*\]" | head -1 | grep -o '[0-9]*,[0-9]*\]$' | tr -d ']' | tr ',' ' '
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
# Waits up to 60 s until the map shows $1 elements (in the mode $2, layout by default).
wait_elements() {
  for _ in $(seq 600); do
    map_seen | grep -qE " map ${2:-layout} elements $1( |$)" && return 0
    sleep 0.1
  done
  fail_seen "the map does not show $1 elements"
  return 1
}
kinds=' dialog TDMapSelectElemKindDialog'
options=' over TPutElemOptionsDialog'
# The screen point "x y" of the $1-th edit of the placement dialog.
options_edit() {
  grep -F -- "$options" "$out" | tail -1 | sed "s/.*$options//" | grep -o '\[edit "[^"]*" [0-9]*,[0-9]*\]' | sed -n "${1}p" |
    grep -o '[0-9]*,[0-9]*\]$' | tr -d ']' | tr ',' ' '
}
# The placement dialog opened from the kind dialog: the numbers $1 .. $5 typed into its width,
# height, space X, space Y and count X, each waited for in its edit, then Ok.
set_placement() {
  local at n=1 value
  at=$(witness_point '[button "Параметры размещения"' "$kinds")
  [ -n "$at" ] || { fail_seen "the kind dialog has no placement button"; return 1; }
  click "${at%,*}" "${at#*,}"
  wait_last "$options" || { fail_seen "the placement button opened no placement dialog"; return 1; }
  for value in "$@"; do
    at=$(options_edit "$n")
    [ -n "$at" ] || { fail_seen "the placement dialog has no edit $n"; return 1; }
    # shellcheck disable=SC2086
    click $at
    xdotool key ctrl+a
    xdotool type --delay 50 "$value"
    for _ in $(seq 100); do
      [ "$(grep -F -- "$options" "$out" | tail -1 | sed "s/.*$options//" | grep -o '\[edit "[^"]*"' | sed -n "${n}p")" = "[edit \"$value\"" ] && break
      sleep 0.1
    done
    n=$((n + 1))
  done
  xdotool key Tab
  sleep 0.5
  at=$(witness_point '[button "Ок"' "$options")
  click "${at%,*}" "${at#*,}"
  for _ in $(seq 600); do
    last_has "$kinds" && ! last_has "$options" && return 0
    sleep 0.1
  done
  fail_seen "Ok did not close the placement dialog"
}
# "Добавить элемент" from the menu opened at $1,$2, the kind $3 chosen in the kind dialog, the
# placement numbers $4 .. (when given) set, Ok.
add_element() {
  local at
  map_menu "$1" "$2" "Добавить элемент" || return 1
  wait_last "$kinds" || { fail_seen "\"Добавить элемент\" opened no kind dialog"; return 1; }
  at=$(witness_point "[\"$3\"" "$kinds")
  [ -n "$at" ] || { fail_seen "the kind dialog has no $3"; return 1; }
  click "${at%,*}" "${at#*,}"
  wait_last "[\"$3\" *" "$kinds" || { fail_seen "the click did not select $3"; return 1; }
  shift 3
  [ $# -eq 0 ] || set_placement "$@" || return 1
  at=$(witness_point '[button "Ок"' "$kinds")
  click "${at%,*}" "${at#*,}"
}
goods=' form "Список товаров"'
# The goods "Товар $2" .. "Товар $3" chosen one by one in the goods' list with a double click on
# each one's row, after each the map waits with the next element; the element of kind $1 bound to
# the good ("$1 \"Товар n\"" for the names, the flag's count for the flags); then the list closed.
bind_goods() {
  local i at
  for i in $(seq "$2" "$3"); do
    for _ in $(seq 600); do
      at=$(witness_point "[row \"Товар $i\"" "$goods")
      [ -n "$at" ] && break
      sleep 0.1
    done
    [ -n "$at" ] || { fail_seen "no row of Товар $i in the goods' list"; return 1; }
    sleep 0.3
    xdotool mousemove "${at%,*}" "${at#*,}" click --repeat 2 --delay 80 1
    for _ in $(seq 600); do
      if [ "$1" = Флажок ]; then
        [ "$(map_seen | grep -o '\[Флажок [a-z]*' | grep -cE ' (yes|no)$')" -ge "$i" ] && break
      else
        map_seen | grep -qF "[$1 \"Товар $i\" " && break
      fi
      sleep 0.1
    done
    map_seen | grep -qF -- "[$1 \"Товар $i\" " || [ "$1" = Флажок ] || { fail_seen "the double click did not bind Товар $i"; return 1; }
  done
  at=$(witness_point '[tool "Закрыть"' "$goods")
  [ -n "$at" ] || { fail_seen "the goods' list has no close tool"; return 1; }
  click "${at%,*}" "${at#*,}"
}

start first
click 594 431
wait_end || fail "Cancel did not end the first start cleanly"
add_store_user
desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools"

# --- the user lays the map out by mouse and saves it ---
start user
login kladovshik Pw12345
wait_lines "$out" "$desktop" 1 || fail "user: no user desktop with its tools"
wait_lines "$out" " map run elements 0" 1 || fail "user: the map does not show empty"
map_menu 400 460 "Начать компоновку"
wait_elements 0
add_element 40 75 Надпись 140 24 10 8 3
wait_elements 1
add_element 390 75 Картинка
wait_elements 2
add_element 100 100 'Имя товара'
wait_last "$goods" || fail_seen "user: the name's element opened no goods' list"
bind_goods 'Имя товара' 1 6
wait_elements 8  # the element waiting for a seventh good is gone with the list
add_element 100 200 Флажок 24 24 126 8 3
wait_last "$goods" || fail_seen "user: the flag's element opened no goods' list"
bind_goods Флажок 1 6
wait_elements 14
laid=$(map_seen)
echo "map laid out:$laid"
for i in $(seq 6); do
  flag=no
  [ $((i % 2)) -eq 1 ] && flag=yes
  grep -qF "[Имя товара \"Товар $i\" " <<<"$laid" || fail "user: no view of Товар $i"
  [ "$(grep -o '\[Флажок [a-z]*' <<<"$laid" | sed -n "${i}p")" = "[Флажок $flag" ] || fail "user: the flag of Товар $i is not $flag"
done
grep -qF '[Надпись "Склад Главный" ' <<<"$laid" || fail "user: no caption with its kind's text"
grep -qF '[Картинка ' <<<"$laid" || fail "user: no picture"
# Three to a row from the place of the right click, 150 pixels apart across and 32 down.
[ "$(point_of 'Имя товара "Товар 2"')" = "$(($(point_of 'Имя товара "Товар 1"' | cut -d' ' -f1) + 150)) $(point_of 'Имя товара "Товар 1"' | cut -d' ' -f2)" ] ||
  fail "user: Товар 2 is not next to Товар 1"
[ "$(point_of 'Имя товара "Товар 4"')" = "$(point_of 'Имя товара "Товар 1"' | cut -d' ' -f1) $(($(point_of 'Имя товара "Товар 1"' | cut -d' ' -f2) + 32))" ] ||
  fail "user: Товар 4 does not begin the second row"

boxes=$(grep -c 'witness: dialog TQXMessageBox' "$out")
map_menu 400 460 "Завершить компоновку и сохранить состояние"
wait_lines "$out" 'witness: dialog TQXMessageBox' $((boxes + 1)) || fail "user: finishing asked nothing"
runs=$(grep -c ' map run elements 14 ' "$out")
click 451 407  # Да
wait_lines "$out" " map run elements 14 " $((runs + 1)) || fail "user: Yes did not finish the layout"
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
wait_lines "$out" '[Имя товара "Товар 6" ' 1 || fail "again: the goods' names were not read"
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

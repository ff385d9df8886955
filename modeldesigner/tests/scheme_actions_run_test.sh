#!/usr/bin/env bash
# The schemes window's actions on a real X server with a real window manager (openbox):
# scripts/run.sh starts the program on a fresh folder and xdotool drives it. After the designer's
# login Ctrl+Alt+S opens a new scheme; from the page's right-click menu "Создать класс" (a click on
# the entry) opens its dialog, whose Ok makes the class "Наследник" in the model and
# puts its box at the clicked point; from the box's menu "Создать атрибут" opens its dialog, the
# type "строка" is chosen and Ok puts the new attribute's box into the class box; the window's save
# tool writes "Новая схема.qxs" into the store's folder. "Сохранить как" keeps the scheme as
# "second.qxs" too; there "Разместить ссылку на схему" places a reference to "Новая схема.qxs",
# and the reference's "Перейти" saves "second.qxs" and shows "Новая схема.qxs"; a reference placed
# there to "second.qxs" leads back to it, reference and all. After a restart Ctrl+Alt+S opens the
# last scheme shown, "second.qxs", with both boxes and its reference, which leads to "Новая схема.qxs"
# with both boxes and its own reference. There "Создать класс" makes a second class "Дом", its
# "Создать атрибут" an attribute typed by "Наследник" (chosen among all types), and with both boxes
# selected "Разместить отношение" places the relation of that attribute: its begin point in "Дом",
# its end point in "Наследник"; saved, it comes back after a second restart, named by the model. The witness
# (QX_TEST_WITNESS) tells what shows: the schemes window's caption, its count of elements and the
# model's names of its class and attribute boxes and of the relations' points (so a box whose class
# or attribute the model lost shows an empty name), the open menu, the dialogs' controls and rows
# with their centres; and pictures each step.
#
# Usage: scheme_actions_run_test.sh <run.sh> <Quorvantis2> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the schemes window at
# the top left (its save tool at 60,84, "save as" at 93,84), the page's point 400,300 where the
# class box goes (it covers 400..520 x 300..372), the point 200,250 where a reference goes (its box
# at 205,255); the class dialog's Ok at 521,496; the attribute dialog's type combo button at
# 671,320, its row "строка" at 510,346, its Ok at 551,468; the file dialogs in the middle, over the
# program's working folder: its third row (the store's folder) at 353,244, the file name at 500,496.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
begin_run "$2" "$3"
folder="$work/fresh"

start_wm || fail "openbox did not start"

# The right-click menu at $1,$2 and a click on its entry $3 (the menu opens at the point, its
# entries 30 pixels high, the first centred 16 below it); then the witness's line $4 shows (once
# more), unless $4 is empty.
menu_entry() {
  local menus lines
  menus=$(grep -c " menu \[" "$out")
  lines=$(grep -cF -- "$4" "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no menu at $1,$2"; return 1; }
  sleep 0.5
  click $(($1 + 60)) $(($2 + 16 + 30 * ($3 - 1)))
  [ -z "$4" ] && return 0
  wait_lines "$out" "$4" $((lines + 1)) || { fail "the menu's entry $3 at $1,$2 did not give: $4"; return 1; }
  sleep 1
}
# The centre "x,y" of the row $2 of a tree or a dropped list that the witness's last line shows;
# empty when it shows none.
shown_row() {
  grep -F "witness:" "$1" | tail -1 | grep -o "\[\"$2[^\"]*\"[ *]* [0-9]*,[0-9]*\]" | head -1 | grep -o '[0-9][0-9]*,[0-9][0-9]*' | tail -1
}
# A window named by the pattern shows (up to 60 s).
wait_window() {
  for _ in $(seq 600); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
# In the file dialog titled $1 the store's folder is opened and the name $2 given; with a third
# argument, the file is chosen by a double click on its row at that height in the folder's list
# instead: Cyrillic letters typed into the dialog's name line come through garbled on a loaded
# machine (each one maps a spare key, and the dialog's completer reads some after the map went back).
in_store() {
  wait_window "$1" || { fail "no file dialog $1"; return 1; }
  sleep 1
  xdotool mousemove 353 244 click --repeat 2 --delay 80 1
  sleep 1.5
  if [ -n "${3:-}" ]; then
    xdotool mousemove 360 "$3" click --repeat 2 --delay 80 1
    return
  fi
  click 500 496
  xdotool key ctrl+a
  xdotool type --delay 50 "$2"
  sleep 0.5
  xdotool key Return
}
# A reference to the scheme $1 placed at 200,250 from the page's menu; the witness's line $2 then;
# $3 as in_store's.
put_reference() {
  # Разместить класс, Разместить текст, Разместить ссылку на схему
  menu_entry 200 250 3 "" || return
  in_store '^Open$' "$1" "${3:-}"
  wait_lines "$out" "$2" 1 || fail "the reference to $1 was not placed"
}
# The reference's menu: Удалить, Перейти; the witness's line $1 then.
follow_reference() {
  sleep 1
  click 205 255
  sleep 1
  menu_entry 205 255 2 "$1"
}

new_scheme='window "Метасхема: Новая схема"'
first='window "Метасхема: Новая схема.qxs"'
second='window "Метасхема: second.qxs"'
boxes='[Наследник] [Атрибут]'

# --- a class and an attribute made from a new scheme, then saved ---
designer_schemes designer
wait_lines "$out" "$new_scheme elements 0" 1 || fail "no schemes window on a new scheme"
sleep 1
# The page's menu: Разместить класс, Разместить текст, Разместить ссылку на схему, Создать класс.
if menu_entry 400 300 4 "witness: dialog TOMClassCreateDialog"; then
  click 521 496  # Ok: the class "Наследник"
  wait_lines "$out" "$new_scheme elements 1 [Наследник]" 1 || fail "the made class put no box into the scheme"
fi
sleep 1
click 460 340  # the class box
# The class box's menu: Свойства класса, Конструкторская форма, Разместить атрибут, Разместить
# текст, Удалить, Разместить ссылку на схему, Создать наследника, Создать атрибут.
if menu_entry 460 340 8 "witness: dialog TOMAttrCreateDialog"; then
  click 671 320  # the type combo
  sleep 1
  click 510 346  # строка
  sleep 1
  click 551 468  # Ok
  wait_lines "$out" "$new_scheme elements 2 $boxes" 1 || fail "the made attribute put no box into the class box"
fi
click 60 84  # the save tool
wait_lines "$out" "$first elements 2 $boxes" 1 || fail "the save tool did not name the scheme by its file"
[ -s "$folder/QXSсhema/Новая схема.qxs" ] || fail "no scheme file in the store's folder"
sleep 1
click 93 84  # save as
in_store '^Save As$' second
wait_lines "$out" "$second elements 2 $boxes" 1 || fail "save as did not keep the scheme as second.qxs"
# --- a reference to the first scheme, followed there and back ---
# The folder lists "second.qxs" (at 208) before "Новая схема.qxs" (at 226).
put_reference 'Новая схема.qxs' "$second elements 3 $boxes" 226
follow_reference "$first elements 2 $boxes"
put_reference second.qxs "$first elements 3 $boxes"
follow_reference "$second elements 3 $boxes"
end_designer designer
cat "$out"

# --- after a restart both schemes show what was done; a second class related to the first ---
designer_schemes again
wait_lines "$out" "$second elements 3 $boxes" 1 || fail "the last scheme shown did not reopen with its boxes and reference"
follow_reference "$first elements 3 $boxes"
# The page's menu at 150,400 (below the reference, left of the first box): Создать класс, named.
if menu_entry 150 400 4 "witness: dialog TOMClassCreateDialog"; then
  click 551 324  # the name
  xdotool key ctrl+a
  type_letters Д о м
  click 521 496  # Ok
  wait_lines "$out" "$first elements 4 $boxes [Дом]" 1 || fail "the second made class put no box into the scheme"
fi
sleep 1
click 210 440  # the box of "Дом" (150..270 x 400..472)
# Its menu's eighth entry, Создать атрибут; the attribute's type is the first class, from all types.
if menu_entry 210 440 8 "witness: dialog TOMAttrCreateDialog"; then
  click 671 320  # the type combo
  wait_lines "$out" " dropped " 1 || fail "the type list did not drop"
  click 446 521  # Показать все типы, below the list: the list refills and may close
  sleep 1
  row=
  for _ in $(seq 40); do
    row=$(shown_row "$out" Наследник)
    # The witness tells the list as it was up to 200 ms ago: a row is clicked once it stays put,
    # after one more step down (a row that has just come in may show only its top).
    if [ -n "$row" ]; then
      xdotool mousemove 560 420 click 5
      sleep 1.5
      row=$(shown_row "$out" Наследник)
      sleep 1
      [ -n "$row" ] && [ "$(shown_row "$out" Наследник)" = "$row" ] && break
      row=
      continue
    fi
    if [ "$(grep -F "witness:" "$out" | tail -1 | grep -cF " dropped ")" -eq 0 ]; then
      click 671 320  # dropped again, now with all types
      sleep 1
    else
      xdotool mousemove 560 420 click 5  # the list scrolled down a step
      sleep 0.5
    fi
  done
  if [ -n "$row" ]; then
    click ${row%,*} ${row#*,}
    wait_lines "$out" '[edit "Наследник" ' 1 || fail_seen "the first class was not chosen as the type"
  else
    fail "the first class is not in the list of all types"
  fi
  click 551 468  # Ok
  wait_lines "$out" "$first elements 5 $boxes [Дом] [" 1 || fail "the attribute typed by the first class put no box"
fi
# The attribute's name as the model gives it (the dialog may have named it after its type).
attr=$(grep -F "witness:" "$out" | tail -1 | grep -o '\[Дом\] \[[^]]*\]' | head -1 | sed 's/^\[Дом\] \[//; s/\]$//')
related="$first elements 7 $boxes [to Наследник] [Дом] [$attr] [from $attr:Наследник]"
# "Дом" (clicked beside its attribute's box, which lies at 210,440) and, with Shift, "Наследник"
# selected; their menu's "Разместить отношение" found by the pointer. A click on a selected box
# takes it out of the selection, so a click on the empty page at 350,480 clears it first.
sleep 1
click 350 480
click 160 460
xdotool keydown shift
click 420 365
xdotool keyup shift
menus=$(grep -c " menu \[" "$out")
xdotool mousemove 420 365 click 3
if wait_lines "$out" " menu [" $((menus + 1)); then
  # The pointer goes down the entries until the witness tells the one it highlights.
  found=
  for entry in $(seq 12); do
    xdotool mousemove 480 $((365 + 16 + 30 * (entry - 1)))
    sleep 0.8
    if last_has "menu [Разместить отношение]"; then found=$entry; break; fi
  done
  if [ -z "$found" ]; then
    fail_seen "the menu over the two boxes offers no Разместить отношение"
    xdotool key Escape
  else
    click 480 $((365 + 16 + 30 * (found - 1)))
    if wait_lines "$out" "witness: dialog TOMPlaceEntityDialog" 1; then
      sleep 1
      row=$(shown_row "$out" "$attr")
      if [ -n "$row" ]; then
        click ${row%,*} ${row#*,}
        ok=$(witness_point '[button "Ок"' ' dialog TOMPlaceEntityDialog')
        click ${ok%,*} ${ok#*,}
        wait_lines "$out" "$related" 1 || fail_seen "the relation was not placed between the two boxes"
      else
        fail_seen "the place dialog shows no row $attr"
        xdotool key Escape
      fi
    else
      fail "Разместить отношение opened no dialog"
    fi
  fi
else
  fail "no menu over the two boxes"
fi
# The save tool writes the scheme with its relation again.
saved=$(md5sum "$folder/QXSсhema/Новая схема.qxs")
click 60 84
for _ in $(seq 600); do
  [ "$(md5sum "$folder/QXSсhema/Новая схема.qxs")" != "$saved" ] && break
  sleep 0.1
done
[ "$(md5sum "$folder/QXSсhema/Новая схема.qxs")" != "$saved" ] || fail "the save tool did not write the relation"
end_designer again
cat "$out"

# --- after a second restart the scheme and the model show both classes and the relation ---
designer_schemes third
wait_lines "$out" "$related" 1 || fail "the relation between the classes did not come back"
end_designer third
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "scheme actions end to end: passed"

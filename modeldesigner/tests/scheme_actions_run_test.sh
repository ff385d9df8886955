#!/usr/bin/env bash
# The schemes window's actions on a real X server with a real window manager (openbox):
# scripts/run.sh starts the program on a fresh folder and xdotool drives it. After the designer's
# login Ctrl+Alt+S opens a new scheme; from the page's right-click menu "Создать класс" (chosen by
# keys) opens its dialog, whose Ok makes the class "Наследник" in the model and puts its box at the
# clicked point; from the box's menu "Создать атрибут" opens its dialog, the type "строка" is chosen
# and Ok puts the new attribute's box into the class box; the window's save tool writes the scheme
# "Новая схема.qxs" into the store's folder. After a restart Ctrl+Alt+S opens that scheme again with both boxes. The
# program's witness (QX_TEST_WITNESS) tells what shows and the open menu, and pictures each step.
#
# Usage: scheme_actions_run_test.sh <run.sh> <Quorvantis2> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the schemes window at
# the top left (its save tool at 60,84), the page's point 400,300 where the class box goes (it
# covers 400..520 x 300..372), the class dialog's Ok at 521,496; the attribute dialog's type combo
# button at 671,320, its row "строка" at 510,346, its Ok at 551,468.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
run=$1
begin_run "$2" "$3"
folder="$work/fresh"

start_wm || fail "openbox did not start"

# The designer's desktop, then Ctrl+Alt+S on it.
designer_schemes() {
  start "$1"
  login designer ""
  wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "$1: no designer's desktop"
  click 500 400
  xdotool key ctrl+alt+s
}
end_designer() {
  designer_logout_tool
  wait_lines "$out" "witness: dialog TLoginDialog" 2 || fail "$1: log-out did not bring the dialog back"
  click 594 431
  wait_end || fail "$1: Cancel did not end the program cleanly"
}
# The right-click menu at $1,$2, the entry $3 places below its first chosen by Down and Return;
# the dialog $4 then shows.
menu_entry() {
  local menus dialogs
  menus=$(grep -c " menu \[" "$out")
  dialogs=$(grep -c "witness: dialog $4" "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no menu at $1,$2"; return 1; }
  for _ in $(seq "$3"); do
    xdotool key Down
    sleep 0.5
  done
  sleep 0.5
  xdotool key Return
  wait_lines "$out" "witness: dialog $4" $((dialogs + 1)) || { fail "the menu's entry opened no $4"; return 1; }
  sleep 1
}

new_scheme='window "Метасхема: Новая схема"'
saved_scheme='window "Метасхема: Новая схема.qxs"'

# --- a class and an attribute made from a new scheme, then saved ---
designer_schemes designer
wait_lines "$out" "$new_scheme elements 0" 1 || fail "no schemes window on a new scheme"
sleep 1
# The page's menu: Разместить класс, Разместить текст, Разместить ссылку на схему, Создать класс.
if menu_entry 400 300 4 TOMClassCreateDialog; then
  click 521 496  # Ok: the class "Наследник"
  wait_lines "$out" "$new_scheme elements 1" 1 || fail "the made class put no box into the scheme"
fi
sleep 1
click 460 340  # the class box
# The class box's menu: Свойства класса, Конструкторская форма, Разместить атрибут, Разместить
# текст, Удалить, Разместить ссылку на схему, Создать наследника, Создать атрибут.
if menu_entry 460 340 8 TOMAttrCreateDialog; then
  click 671 320  # the type combo
  sleep 1
  click 510 346  # строка
  sleep 1
  click 551 468  # Ok
  wait_lines "$out" "$new_scheme elements 2" 1 || fail "the made attribute put no box into the class box"
fi
click 60 84  # the save tool
wait_lines "$out" "$saved_scheme elements 2" 1 || fail "the save tool did not name the scheme by its file"
end_designer designer
[ -s "$folder/QXSсhema/Новая схема.qxs" ] || fail "no scheme file in the store's folder"
cat "$out"

# --- after a restart the saved scheme opens with both boxes ---
designer_schemes again
wait_lines "$out" "$saved_scheme elements 2" 1 || fail "the saved scheme did not reopen with its boxes after a restart"
end_designer again
cat "$out"

[ "$failures" -eq 0 ] || exit 1
echo "scheme actions end to end: passed"

#!/usr/bin/env bash
# The metadata export, the form screenshots, the tool-bar page and the desktop background in the
# real program on a real X server with a window manager (openbox), driven by xdotool mouse and keys
# only, over field_program_store's store (a user desktop "Фирмы") and through a restart.
# The designer chooses the desktop "Фирмы" and presses Ctrl+Alt+S: "MetaAuto.xml" is written equal
# to "MetaLocal.xml" and the notice says so. In the options (Ctrl+Alt+O) the screenshot page is set
# to PNG files in a folder of the run, the tool-bar page makes the bar "Моя" with a spacer on it,
# and the desktop page loads a red picture for the user's desktop; Ok applies. Ctrl+P on the
# options, opened again, writes one PNG of it. After a restart the bar and the red background are
# there. A user of the desktop presses Ctrl+Alt+S: nothing is exported and no window opens. The
# witness (QX_TEST_WITNESS) tells what shows and pictures each step; the shot is kept beside them.
#
# Usage: desktop_tools_run_test.sh <run.sh> <Quorvantis2> <add_local_user> <field_program_store> <picture folder>
# The places are those of the options window at the top left of a 1024x768 screen: its pages at
# x 110 (the desktops' at y 96, the screenshot's at 120, the tool bars' at 144), Ok at 760,494.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_FIELD_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
convert -size 64x48 xc:'#C02020' "$work/red.png" || fail "no picture for the desktop"
shots="$work/shots"

options='window "Настройки программы" pages [Список системных действий'
exported='notice "Файл метаданных для сервера сформирован: MetaAuto.xml. Сценарий можно взять из файла scenario.qxr"'
spacer='[——— Разделитель ———]'
# Waits up to 60 s until a window of the title $1 shows ($2 yes) or is gone ($2 no): the open-file
# dialog is the window system's own, which the witness does not see.
wait_window() {
  for _ in $(seq 600); do
    if xdotool search --name "^$1\$" >/dev/null 2>&1; then [ "$2" = yes ] && return 0; else [ "$2" = no ] && return 0; fi
    sleep 0.1
  done
  return 1
}
# The colour "r,g,b" of the screen at $1,$2 now.
screen_colour() {
  import -window root "$work/screen.png" 2>/dev/null
  convert "$work/screen.png" -format '%[fx:round(255*p{'"$1,$2"'}.r)],%[fx:round(255*p{'"$1,$2"'}.g)],%[fx:round(255*p{'"$1,$2"'}.b)]' info:
}
# Whether the colour "r,g,b" is the desktop picture's red (192,32,32), give or take 6 a channel.
is_red() {
  local r g b
  IFS=, read -r r g b <<<"$1"
  [ $((r - 192)) -le 6 ] && [ $((192 - r)) -le 6 ] && [ "$g" -le 38 ] && [ "$g" -ge 26 ] && [ "$b" -le 38 ] && [ "$b" -ge 26 ]
}
# Waits up to 60 s until the screen is the picture's red at $1,$2.
wait_red() {
  for _ in $(seq 120); do
    is_red "$(screen_colour "$1" "$2")" && return 0
    sleep 0.5
  done
  return 1
}
# Waits up to 60 s until the witness's last line no longer holds the fixed text.
wait_gone() {
  for _ in $(seq 600); do
    grep -F "witness:" "$out" | tail -1 | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  return 1
}

designer_at_desktop designer Фирмы
main_key ctrl+alt+s
wait_lines "$out" "$exported" 1 || fail "Ctrl+Alt+S did not say the server's metadata file was made"
cmp -s "$folder/meta/MetaAuto.xml" "$folder/meta/MetaLocal.xml" || fail "MetaAuto.xml is not MetaLocal.xml"

main_key ctrl+alt+o
wait_lines "$out" "$options *] [Настройка меню конструктора] [Настройка рабочих столов] [Снимок текущей формы] [Панели инструментов]" 1 ||
  fail "Ctrl+Alt+O showed no options with the desktops', the screenshot and the tool-bar pages"
# The screenshot page: files too, PNG, the run's folder, not opened.
click 110 120
wait_lines "$out" "[Снимок текущей формы *]" 1 || fail "the screenshot page did not show"
click 250 118
click 257 220
click 430 253
xdotool key ctrl+a
xdotool type --delay 30 "$shots"
click 257 286
# The tool-bar page: a new bar "Моя" with the spacer (the first tool of the available tree).
click 110 144
wait_lines "$out" "[Панели инструментов *]" 1 || fail "the tool-bar page did not show"
click 811 114
wait_lines "$out" "witness: dialog TToolbarPropDialog" 1 || fail "\"Добавить панель инструментов\" asked for no name"
click 510 368
type_letters М о я
click 522 426
wait_lines "$out" "[Панели инструментов *]" 2 || fail "the bar's dialog did not close"
click 360 139
click 560 104
# The desktops' page: the user's tab loads the red picture.
click 110 96
wait_lines "$out" "[Настройка рабочих столов *]" 1 || fail "the desktops' page did not show"
click 525 367
wait_window "Укажите картинку рабочего стола" yes || fail "\"Загрузить\" opened no file dialog"
xdotool type --delay 30 "$work/red.png"
xdotool key Return
wait_window "Укажите картинку рабочего стола" no || fail "the file dialog did not close"
wait_red 675 270 || fail "the preview does not show the picture"
click 760 494
wait_gone 'window "Настройки программы"' || fail "Ok did not close the options"
wait_lines "$out" "[Экспорт данных] [Данные] $spacer" 1 || fail "the new bar with its spacer does not show"
wait_red 900 700 || fail "the desktop is not red: $(screen_colour 900 700)"

# Ctrl+P on the options, the front form: one PNG of it.
seen=$(grep -cF "$options" "$out")
main_key ctrl+alt+o
wait_lines "$out" "$options" $((seen + 1)) || fail "the options did not open again"
main_key ctrl+p
shot="$shots/Настройки программы.png"
for _ in $(seq 600); do
  [ -f "$shot" ] && break
  sleep 0.1
done
file -b "$shot" | grep -q '^PNG image data, 900 x 520' || fail "Ctrl+P wrote no PNG of the options: $(file -b "$shot" 2>&1)"
[ "$(ls "$shots" | wc -l)" -eq 1 ] || fail "Ctrl+P wrote more than one file: $(ls "$shots")"
cp "$shot" "$pictures/options_shot.png" 2>/dev/null
click 885 14
wait_gone 'window "Настройки программы"' || fail "the options did not close"
exit_through designer_exit_tool 1 designer

# After a restart: the bar and the red desktop are the designer's still.
designer_at_desktop again Фирмы
wait_lines "$out" "[Экспорт данных] [Данные] $spacer" 1 || fail "the bar made on the page is gone after the restart"
wait_red 900 700 || fail "the red desktop is gone after the restart: $(screen_colour 900 700)"
exit_through designer_exit_tool 1 again

# A user's Ctrl+Alt+S exports nothing and opens nothing.
rm -f "$folder/meta/MetaAuto.xml"
add_desktop_user Фирмы
user_at_desktop user Фирмы
main_key ctrl+alt+s
sleep 3  # nothing is to happen: give it the time it would take
[ -f "$folder/meta/MetaAuto.xml" ] && fail "a user's Ctrl+Alt+S wrote MetaAuto.xml"
grep -qF "$exported" <(grep -F "witness:" "$out") && fail "a user's Ctrl+Alt+S said the file was made"
grep -F "witness:" "$out" | grep -qF 'window "Мета' && fail "a user's Ctrl+Alt+S opened the schemes"
exit_through exit_tool 1 user

[ "$failures" -eq 0 ] || exit 1
echo "desktop tools end to end: passed"

#!/usr/bin/env bash
# The image field in the real program on a real X server with a window manager (openbox), driven by
# xdotool mouse and keys only, over a real store and through a restart. image_program_store makes
# the designer's side (a good "Альфа" without a picture and a desktop "Товары" with a grid of the
# goods' names and an image field on the chosen good's "Фото", limits 200 x 100). A user of that
# desktop opens the field's menu with the right button, "Загрузить из файла", and chooses a
# 1000 x 1000 picture in the file dialog by typing its name; the user ends the program; started
# again, the field's menu "Сохранить как ..." writes what the field shows into a PNG file, which
# another reader finds 200 x 100: the picture was cut to the limits, stored and shown after the
# restart. Each step is pictured by the witness.
#
# Usage: image_program_test.sh <run.sh> <Quorvantis2> <add_local_user> <image_program_store> <picture folder>
# The places clicked are those of the program's windows on a 1024x768 screen: the image field's
# middle at 170,280, the Yes of a question box at 469,420.
set -u
# shellcheck source=../../runtime/tests/program_run_lib.sh
source "$(dirname "$0")/../../runtime/tests/program_run_lib.sh"
begin_store_run "$@"

QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" QX_IMAGE_STORE="$folder" "$store_tool" >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the store was not made"; exit 1; }
convert -size 1000x1000 gradient:red-blue "$work/big.png" || fail "no picture to load"
# The field's menu with the right button, then keys.
field_menu() {
  xdotool mousemove 170 280 click 3
  sleep 0.8
  xdotool key "$@"
  sleep 0.8
}
# A name typed into the file dialog that has the focus, then Enter.
choose_file() {
  sleep 1.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 1.5
}

(cd "$folder" && QT_QPA_PLATFORM=offscreen "$add_user" buhgalter Pw12345 "Товары") >"$work/add.out" 2>&1 ||
  { cat "$work/add.out"; fail "the user could not be added"; }
printf '[Login]\r\nLocalLogin=1\r\n' >>"$folder/config.ini"
desktop="witness: desktop \"Рабочий стол \"Товары\"\" $tools"

start user
login buhgalter Pw12345
wait_lines "$out" "$desktop" 1 || fail "user: no user desktop with its tools"
field_menu Down Down Return  # camera, load
choose_file "$work/big.png"
exit_through exit_tool 1 user

start again
login buhgalter Pw12345
wait_lines "$out" "$desktop" 1 || fail "again: no user desktop with its tools"
field_menu Up Return  # save as, the last
choose_file "$work/saved.png"
wait_lines "$out" "notice \"$work/saved.png\"" 1 || fail "again: no notice of the saved file"
found=$(identify -format '%m %wx%h' "$work/saved.png" 2>&1)
[ "$found" = "PNG 200x100" ] || fail "again: the saved picture is \"$found\", not PNG 200x100"
exit_through exit_tool 1 again

[ "$failures" -eq 0 ] || exit 1
echo "image program end to end: passed"

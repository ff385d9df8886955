# The class constructor's steps for the program runs (sourced after program_run_lib.sh, with out
# the output file of the running program). The witness's constructor part gives each class button,
# form, field, dialog edit and design menu item with the screen point of its centre.

# The screen point the witness gave last after the pattern (a grep pattern), as "x y".
point_of() { grep -o -- "$1 [0-9]*,[0-9]*" "$out" | tail -1 | sed 's/.* //; s/,/ /'; }
# The open design menu's item chosen by keys: Down from the top to its place in the witness's list.
choose_item() {
  local items n
  items=$(grep -F " menu [" "$out" | tail -1 | sed 's/.* menu //' | grep -o '\["[^"]*"')
  n=$(printf '%s\n' "$items" | grep -nxF "[\"$1\"" | cut -d: -f1)
  [ -n "$n" ] || { fail "no item \"$1\" in the menu"; return 1; }
  for _ in $(seq "$n"); do
    xdotool key Down
    sleep 0.1
  done
  xdotool key Return
}
# The design menu by the right button at the point, then its item; waits for the dialog it opens.
menu_dialog() {
  local menus
  menus=$(grep -cF " menu [" "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no design menu at $1,$2"; return 1; }
  choose_item "$3" || return 1
  wait_lines "$out" "dialog $4 " 1 || { fail "\"$3\" opened no $4"; return 1; }
}
# The point of the dialog's edit or combo number n (from 1, in the witness's order), as "x y".
edit_point() {
  grep -F " dialog " "$out" | tail -1 | grep -o '\[edit "[^"]*" [0-9]*,[0-9]*\]' | sed -n "$1p" |
    sed 's/.* \([0-9]*\),\([0-9]*\)\]$/\1 \2/'
}
# The letters typed into the dialog's edit number n, its whole text replaced.
type_into() {
  local n=$1
  shift
  click $(edit_point "$n")
  xdotool key ctrl+a
  type_letters "$@"
}
# A class made at the desktop's point through "Создать класс", its name given by letters.
create_class() {
  local x=$1 y=$2
  shift 2
  local name
  name=$(printf '%s' "$@")
  menu_dialog "$x" "$y" "Создать класс" TOMClassCreateDialog || return
  type_into 1 "$@"
  xdotool key ctrl+Return
  wait_lines "$out" "class \"$name\"" 1 || fail "no class button \"$name\""
}

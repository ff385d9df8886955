# The class constructor's steps for the program runs (sourced after program_run_lib.sh, with out
# the output file of the running program). The witness's constructor part gives each class button,
# form, field, dialog edit and design menu item with the screen point of its centre.

desktop='witness: desktop "Рабочий стол конструктора"'

# The start of a run from the arguments <run.sh> <Quorvantis2> <picture folder>: run, begin_run,
# a fresh working folder, the window manager.
begin_constructor_run() {
  run=$1
  begin_run "$2" "$3"
  folder="$work/fresh"
  start_wm || fail "openbox did not start"
}
# The program started (the output named after the argument) and the designer logged in: the
# constructor desktop shows.
start_designer() {
  start "$1"
  login designer ""
  wait_lines "$out" "$desktop" 1 || fail "$1: no designer's desktop"
}
# Up to now the program showed no message box and the load did not warn.
check_quiet_load() {
  grep -qF "Внимание, при загрузке метаданных обнаружены ошибки." "$out" && fail "$1: the load warned"
  [ "$(grep -cF 'witness: dialog TQXMessageBox' "$out")" -eq 0 ] || fail "$1: a message showed"
}

# The screen point the witness gave last after the pattern (a grep pattern), as "x y".
point_of() { grep -o -- "$1 [0-9]*,[0-9]*" "$out" | tail -1 | sed 's/.* //; s/,/ /'; }
# The open design menu's item chosen by keys: Down from the top to its place in the witness's list.
choose_item() {
  local items n
  items=$(grep -F " design menu [" "$out" | tail -1 | sed 's/.* design menu //' | grep -o '\["[^"]*"')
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
  local menus dialogs
  menus=$(grep -cF " design menu [" "$out")
  dialogs=$(grep -cF "dialog $4 " "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " design menu [" $((menus + 1)) || { fail "no design menu at $1,$2"; return 1; }
  choose_item "$3" || return 1
  wait_lines "$out" "dialog $4 " $((dialogs + 1)) || { fail "\"$3\" opened no $4"; return 1; }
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
# The dialog's first captioned button (Ok) clicked.
press_ok() {
  click $(grep -F " dialog " "$out" | tail -1 | grep -o '\[button "[^"]*" [0-9]*,[0-9]*\]' | head -1 |
    sed 's/.* \([0-9]*\),\([0-9]*\)\]$/\1 \2/')
}
# A class made at the desktop's point through "Создать класс", its name given by letters.
create_class() {
  local x=$1 y=$2
  shift 2
  local name
  name=$(printf '%s' "$@")
  menu_dialog "$x" "$y" "Создать класс" TOMClassCreateDialog || return
  type_into 1 "$@"
  press_ok
  wait_lines "$out" "class \"$name\"" 1 || fail "no class button \"$name\""
}
# The dialog's combo number n dropped by its button, then its item clicked.
choose_in_combo() {
  local n=$1 item=$2 drops
  drops=$(grep -cF " dropped [" "$out")
  click $(grep -F " dialog " "$out" | tail -1 | grep -oE '\[edit "[^"]*" [0-9]+,[0-9]+\]( button [0-9]+,[0-9]+)?' |
    sed -n "${n}p" | sed 's/.* button //; s/,/ /')
  wait_lines "$out" " dropped [" $((drops + 1)) || { fail "combo $n did not drop down"; return 1; }
  click $(grep -F " dropped [" "$out" | tail -1 | grep -o "\[\"$item\" [0-9]*,[0-9]*" | head -1 | sed 's/.* //; s/,/ /')
  wait_lines "$out" "[edit \"$item\"" 1 || { fail "combo $n did not take \"$item\""; return 1; }
}
# An attribute made in the class form at its point through "Создать атрибут": its value type
# chosen in the type combo, its name given by letters.
create_attr() {
  local x=$1 y=$2 type=$3
  shift 3
  local name
  name=$(printf '%s' "$@")
  menu_dialog "$x" "$y" "Создать атрибут" TOMAttrCreateDialog || return
  choose_in_combo 1 "$type" || return
  type_into 2 "$@"
  press_ok
  wait_lines "$out" "[attr \"$name\"" 1 || fail "no field of the attribute \"$name\""
}
# The class button of the desktop clicked twice (the first click selects it, the second reaches
# it); the class's form shows.
open_class_form() {
  click $(point_of "class \"$1\"")
  sleep 0.6
  click $(point_of "class \"$1\"")
  wait_lines "$out" " form \"$1\"" 1 || fail "the button of \"$1\" opened no form"
}
# The designer's end through the exit tool and Yes; the program ends cleanly.
exit_designer() {
  local questions
  questions=$(grep -cF "witness: dialog TQXMessageBox" "$out")
  designer_exit_tool
  wait_lines "$out" "witness: dialog TQXMessageBox" $((questions + 1)) || fail "$1: no exit question"
  click 469 420
  wait_end || fail "$1: Yes to the exit question did not end the program cleanly"
}
# An attribute made like create_attr, of a type outside the combo's first list: the combo shows
# every type ("Показать все типы" checked in the open drop-down, which stays open), the letters $4
# (one word, blank-separated) find the type $3 by quick search and Enter takes it.
create_attr_of_any_type() {
  local x=$1 y=$2 type=$3 search=$4
  shift 4
  local name drops at
  name=$(printf '%s' "$@")
  menu_dialog "$x" "$y" "Создать атрибут" TOMAttrCreateDialog || return
  drops=$(grep -cF " dropped [" "$out")
  at=$(grep -F " dialog " "$out" | tail -1 | grep -oE '\[edit "[^"]*" [0-9]+,[0-9]+\] button [0-9]+,[0-9]+' | head -1 | sed 's/.* button //; s/,/ /')
  click $at
  wait_lines "$out" " dropped [" $((drops + 1)) || { fail "the type combo did not drop down"; return 1; }
  grep -F " dropped [" "$out" | tail -1 | grep -qF '[check "Показать все типы" ' || { fail "the type combo has no check for every type"; return 1; }
  click $(grep -F " dropped [" "$out" | tail -1 | grep -o '\[check "Показать все типы" [0-9]*,[0-9]*' | sed 's/.* //; s/,/ /')
  local shown=
  for _ in $(seq 600); do
    grep -a '^witness: ' "$out" | tail -1 | grep -q ' dropped \[.*\[check "Показать все типы" [0-9,]* on\]' && shown=1 && break
    sleep 0.1
  done
  [ -n "$shown" ] || { fail_seen "the open drop-down does not show every type"; return 1; }
  # shellcheck disable=SC2086
  type_letters $search
  wait_last "[\"$type\" * " || { fail_seen "quick search did not find the type $type"; return 1; }
  xdotool key Return
  wait_lines "$out" "[edit \"$type\"" 1 || { fail_seen "the type combo did not take $type"; return 1; }
  type_into 2 "$@"
  press_ok
  wait_lines "$out" "[attr \"$name\"" 1 || fail "no field of the attribute \"$name\""
}

# --- the placing wizard and the object form, for the runs over classes made in the run ---
# The attributes $2... chosen together in the entity tree of the placing wizard that the witness
# shows last (a click on the first, shift and a click on each further one), then Ok; $1 names the
# place in a failure. The wizard then closes.
wizard_chooses() {
  local place=$1 wizard='witness: dialog TOMDesignPlaceEntityDialog' point attr
  shift
  wait_last "[\"$1\" " "$wizard" || { fail_seen "$place: the wizard does not offer $1"; return 1; }
  click_seen "[\"$1\"" "$place: the entity tree" "$wizard" || return
  wait_last "[\"$1\" * " || { fail_seen "$place: $1 was not selected"; return 1; }
  shift
  for attr in "$@"; do
    point=$(witness_point "[\"$attr\"" "$wizard")
    [ -n "$point" ] || { fail_seen "$place: the wizard does not offer $attr"; return 1; }
    xdotool keydown shift mousemove "${point%,*}" "${point#*,}" click 1 keyup shift
    wait_last "[\"$attr\" * " || { fail_seen "$place: shift and a click did not add $attr to the selection"; return 1; }
  done
  dialog_ok TOMDesignPlaceEntityDialog
}
# The attributes $3... placed at $1,$2 of the desktop's grid through the placing wizard over the
# grid's own source: the grid's columns, waited for in the witness's header captions.
place_columns_at() {
  local x=$1 y=$2 headers="" attr
  shift 2
  for attr in "$@"; do headers+=" [\"$attr\"]"; done
  design_menu_at "$x" "$y" "Разместить сущность" "dialog TOMDesignPlaceEntityDialog" || return
  wizard_chooses "the grid's wizard" "$@" || return
  wait_last " grid columns$headers" || fail_seen "the grid does not show the columns$headers"
}
# The attribute $5 placed at $2,$3 of the open object form $1 through the placing wizard (the
# form's own source, the first field type offered); $4 the form's entities afterwards.
form_places() {
  design_menu_at "$2" "$3" "Разместить сущность" "dialog TOMDesignPlaceEntityDialog" || return
  wizard_chooses "the wizard of the form $1" "$5" || return
  wait_last "entities $4 [tool \"Закрыть\"" " form \"$1\"" || fail_seen "the form $1 lacks $5 after placing"
}
# The edit number $2 (from 1, in the witness's order) of the open form $1: clicked, its text
# selected whole.
form_edit_nth() {
  local point
  wait_last '[edit "' " form \"$1\"" || { fail_seen "the form $1 shows no edit"; return 1; }
  point=$(grep -a '^witness: ' "$out" | tail -1 | sed "s/.* form \"$1\"//" | grep -o '\[edit "[^"]*" [0-9]*,[0-9]*' |
    sed -n "$2p" | sed 's/.* //')
  [ -n "$point" ] || { fail_seen "the form $1 has no edit number $2"; return 1; }
  click "${point%,*}" "${point#*,}"
  xdotool key ctrl+a
}
# Waits until the form $1 is gone; $2 names what closed it in a failure.
form_gone() {
  for _ in $(seq 600); do
    last_has " form \"$1\"" || return 0
    sleep 0.1
  done
  fail_seen "the form $1 did not close on $2"
}

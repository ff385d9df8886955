# The helpers of the program's runs on a real X server (sourced by login_run_test.sh,
# first_hour_test.sh, the data tree's tree_program_test.sh and the placed field's
# field_program_test.sh). begin_run <Quorvantis2> <picture folder> makes the private
# folder work (removed at the end with the program and the window manager still running, pid and
# wm), an empty picture folder, the X and runtime settings, and exports QX_PROGRAM. The caller sets
# run (scripts/run.sh) and folder (the working folder); start leaves the program's id in pid and its
# output file in out. The places clicked are those of the program's windows on a 1024x768 screen.
begin_run() {
  export QX_PROGRAM="$1"
  pictures=$2
  rm -rf "$pictures"
  mkdir -p "$pictures"
  work=$(mktemp -d)
  pid=
  wm=
  trap end_run EXIT
  export QT_QPA_PLATFORM=xcb
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}
end_run() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  rm -rf "$work"
}

# Starts the window manager (openbox, its id in wm); it is up once it answers for its desktops.
# One that ended before it answered is started again (twice at most); what it said goes to the
# run's output when it never comes up.
start_wm() {
  local starts=1
  openbox >"$work/openbox.out" 2>&1 &
  wm=$!
  for _ in $(seq 600); do  # up to 60 s: a loaded machine starts it slowly
    xdotool get_num_desktops >/dev/null 2>&1 && return 0
    if ! kill -0 "$wm" 2>/dev/null && [ "$starts" -lt 3 ]; then
      echo "openbox ended before it answered (start $starts):" >&2
      cat "$work/openbox.out" >&2
      starts=$((starts + 1))
      openbox >"$work/openbox.out" 2>&1 &
      wm=$!
    fi
    sleep 0.1
  done
  echo "openbox, started $starts times, never answered (alive: $(kill -0 "$wm" 2>/dev/null && echo yes || echo no)):" >&2
  cat "$work/openbox.out" >&2
  return 1
}

# The start of a run over a store that a tool of the run makes: the arguments <run.sh>
# <Quorvantis2> <add_local_user> <store tool> <picture folder> go into run, add_user and
# store_tool and to begin_run; folder is the store's working folder; the window manager starts.
begin_store_run() {
  run=$1
  add_user=$3
  store_tool=$4
  begin_run "$2" "$5"
  folder="$work/store"
  start_wm || fail "openbox did not start"
}

# The store of the run made in $folder by $store_tool, which takes the folder from the variable $1
# (QX_FIELD_STORE, ...) and pictures what it made; $2, when given, names the tool's cases to run
# (a GoogleTest filter). A store not made ends the run.
make_store() {
  QT_QPA_PLATFORM=offscreen QX_TEST_OUTPUT_DIR="$pictures" env "$1=$folder" "$store_tool" ${2:+"--gtest_filter=$2"} >"$work/make.out" 2>&1 ||
    { cat "$work/make.out"; fail "the store was not made"; exit 1; }
}

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Waits up to 60 s until the file holds the fixed text on at least count lines.
wait_lines() {
  for _ in $(seq 600); do
    [ "$(grep -cF -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 60 s for the program to end; its exit code.
wait_end() {
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid"
  local code=$?
  pid=
  return $code
}
start() {
  out="$work/$1.out"
  QX_TEST_WITNESS="$pictures/$1" bash "$run" "$folder" >"$out" 2>&1 &
  pid=$!
  wait_lines "$out" "witness: dialog TLoginDialog" 1 || fail "$1: no login dialog"
  window=$(xdotool search --name '^Quorvantis$' | head -1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window"
}
# A click; a second one at the same place waits until 1.5 s have passed since the first: the X
# server stamps a press when it gets to it, so on a loaded machine two presses sent well apart can
# be stamped within the double-click time, and the second press becomes a double click that a
# button takes for no click at all. A double click is sent as one (xdotool click --repeat 2).
last_click_place=
last_click_ms=0
click() {
  local now_ms
  now_ms=$(($(date +%s%N) / 1000000))
  if [ "$1,$2" = "$last_click_place" ] && [ $((now_ms - last_click_ms)) -lt 1500 ]; then
    local rest_ms=$((1500 - (now_ms - last_click_ms)))
    sleep "$(printf '%d.%03d' $((rest_ms / 1000)) $((rest_ms % 1000)))"
  fi
  xdotool mousemove "$1" "$2" click 1
  last_click_place="$1,$2"
  last_click_ms=$(($(date +%s%N) / 1000000))
  sleep 0.4
}
# Adds the store's user "kladovshik" (password Pw12345, its desktop "Склад") to the store in $folder
# with $add_user, and turns the local login on.
add_store_user() {
  (cd "$folder" && QT_QPA_PLATFORM=offscreen "$add_user" kladovshik Pw12345 "Склад") >"$work/add.out" 2>&1 ||
    { cat "$work/add.out"; fail "the user could not be added"; }
  printf '[Login]\r\nLocalLogin=1\r\n' >>"$folder/config.ini"
}
# Letters outside the keyboard's map, given one by one: xdotool maps each onto a spare key and back,
# and a busy program that reads the key after the map went back gets another letter or none.
# xdotool holds the map for about a quarter of its delay and then waits out the rest, so the delay
# is what gives a slow reader time (a wait after xdotool has returned holds nothing): 1.2 s holds
# it for about 0.3 s, where 0.1 s held it for less than 0.08 s.
# The last letter gets the longest wait: the key that follows (Enter, Tab) must not overtake it.
type_letters() {
  local letter
  for letter in "$@"; do
    xdotool type --delay 1200 "$letter"
  done
  sleep 1
}
# Name and password into the login dialog, then Ok (Ctrl+Enter, from the password).
login() {
  click 540 373
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  click 540 396
  [ -n "$2" ] && xdotool type --delay 30 "$2"
  xdotool key ctrl+Return
}
# The tools of a bar stand 34.1 pixels apart, the first one's middle at 18,19 (the bar's first row
# at the top of the screen). tool_x <bar line> <caption> is the middle's x of the tool with that
# caption in the bar line (tools, admin_tools, designer_tools); a run clicks a tool by its caption, never by a
# place of its own, so a tool added to a bar moves nobody's clicks but this library's lines.
tool_x() {
  local list=${1#tools: [}
  list=${list%]}
  local index
  index=$(printf '%s\n' "${list//] [/$'\n'}" | grep -nxF -- "$2" | head -1 | cut -d: -f1)
  [ -n "$index" ] || { echo "no tool \"$2\" on the bar" >&2; echo 0; return 1; }
  echo $((18 + (index - 1) * 341 / 10))
}
bar_tool() { click "$(tool_x "$1" "$2")" 19; }
# Every session's bar: the window list and the calculator come first, the application options come
# before the exit and the log-out.
tools='tools: [Список окон] [Калькулятор] [Настройка приложения] [Выйти из приложения] [Завершить сеанс]'
# <name>_tool clicks the tool of the caption: <name>:<caption>.
for tool in 'window_list:Список окон' 'calc:Калькулятор' 'options:Настройка приложения' \
  'exit:Выйти из приложения' 'logout:Завершить сеанс'; do
  eval "${tool%%:*}_tool() { bar_tool \"\$tools\" '${tool#*:}'; }"
done
# The administrator's ("admin") bar: the user's, with the transaction list after the window list.
admin_tools='tools: [Список окон] [Список транзакций] [Калькулятор] [Настройка приложения] [Выйти из приложения] [Завершить сеанс]'
# admin_<name>_tool clicks the administrator's tool of the caption: <name>:<caption>.
for tool in 'window_list:Список окон' 'transactions:Список транзакций' 'calc:Калькулятор' \
  'options:Настройка приложения' 'exit:Выйти из приложения' 'logout:Завершить сеанс'; do
  eval "admin_${tool%%:*}_tool() { bar_tool \"\$admin_tools\" '${tool#*:}'; }"
done
# The designer's bar: the window list, the transaction list, the statistics, the desktop list, the
# mode, the configuration editor, the quick save, the property editor, the model analysis, the halt,
# the execution info, the data import, the class browser and the application options come before
# the exit and the log-out; the data export and the data analysis come after them. The mode tool's
# caption tells the mode; designer_head is the bar up to the mode tool, for waits on the mode
# (designer_head [Режим исполнения]).
designer_head='tools: [Список окон] [Список транзакций] [Статистика] [Выбор рабочего стола]'
designer_tools="$designer_head"' [Режим редакции] [Редактор конфигураций форм] [Быстрое сохранение] [Редактор свойств] [Анализ модели] ["Вылет" из приложения] [Информация исполнения] [Импорт данных] [Список классов] [Настройка приложения] [Выйти из приложения] [Завершить сеанс] [Экспорт данных] [Данные]'
# designer_<name>_tool clicks the designer's tool of the caption (<name>:<caption>); the mode tool
# whichever mode it shows.
for tool in 'window_list:Список окон' 'transactions:Список транзакций' 'statistics:Статистика' 'mode:Режим редакции' 'conf:Редактор конфигураций форм' \
  'analysis:Анализ модели' 'halt:"Вылет" из приложения' 'info:Информация исполнения' 'browser:Список классов' \
  'options:Настройка приложения' 'exit:Выйти из приложения' 'logout:Завершить сеанс' 'export:Экспорт данных' \
  'data:Данные'; do
  eval "designer_${tool%%:*}_tool() { bar_tool \"\$designer_tools\" '${tool#*:}'; }"
done

# The screen point of the item captioned $1 in the design menu the witness shows last (its items
# in view with their screen points, ["caption" x,y]); fails when the item is not in view.
design_menu_point() {
  local line rest
  line=$(grep -aF ' design menu [' "$out" | tail -1)
  rest=${line#*"[\"$1\" "}
  [ "$rest" != "$line" ] || return 1
  echo "${rest%%]*}"
}
# A click on the item captioned $1 of the design menu the witness shows last: the menu's items
# differ with the plug-ins and the selection, so a run never clicks a place of its own in it. A
# menu taller than the screen scrolls: an item out of view is brought in by End (the last rows),
# then Home (the first). Fails when the menu has no such item.
design_menu_item() {
  local point key
  point=$(design_menu_point "$1")
  for key in End Home; do
    [ -z "$point" ] || break
    xdotool key "$key"
    for _ in $(seq 50); do
      point=$(design_menu_point "$1") && break
      sleep 0.1
    done
  done
  [ -n "$point" ] || { fail "the design menu has no item $1"; return 1; }
  click "${point%,*}" "${point#*,}"
}
# A key to the program's main window, activated first.
main_key() {
  local main
  main=$(xdotool search --name '^Quorvantis$' | head -1)
  [ -n "$main" ] && xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool key "$1"
  sleep 0.6
}
# The designer's only user desktop $1 chosen in the desktop list (Ctrl+D): the list shows in the
# middle, the user group's first desktop at 608,484, "switch" at 636,428, the close box at 697,397.
choose_user_desktop() {
  local list='window "Список рабочих столов"'
  main_key ctrl+d
  wait_lines "$out" "$list [Пользовательские] [$1]" 1 || fail "Ctrl+D listed no desktop $1"
  click 608 484
  click 636 428
  wait_lines "$out" "$list [Пользовательские] [$1 *]" 1 || fail "the desktop $1 was not chosen"
  click 697 397
}
# The report viewer "printlens.exe" in the folder $1: it keeps the file it is given (its last
# argument) as viewed-<n>.pln and its arguments, one a line, as viewed-<n>.args.
make_viewer_stub() {
  cat >"$1/printlens.exe" <<'STUB'
#!/bin/sh
dir=$(dirname "$0")
n=$(($(ls "$dir" | grep -c '^viewed-.*\.args$') + 1))
for file; do :; done
cp "$file" "$dir/viewed-$n.pln"
printf '%s\n' "$@" >"$dir/viewed-$n.tmp"
mv "$dir/viewed-$n.tmp" "$dir/viewed-$n.args"
STUB
  chmod +x "$1/printlens.exe"
}
# Yes to the exit question asked through the tool bar's tool $1 (exit_tool, designer_exit_tool),
# the question being the witness's $2-th message box; $3 names the run in a failure. The program's
# output follows.
exit_through() {
  "$1"
  wait_lines "$out" "witness: dialog TQXMessageBox" "$2" || fail "$3: no exit question"
  click 469 420
  wait_end || fail "$3: the program did not end cleanly"
  cat "$out"
}
# A click at $1,$2 that runs a report: the viewer's $3-th file (make_viewer_stub) is waited for up to
# 60 s; $4 names the run in a failure.
run_report_at() {
  click "$1" "$2"
  for _ in $(seq 600); do
    [ -f "$folder/viewed-$3.args" ] && return 0
    sleep 0.1
  done
  fail "$4: the click ran no report (no file reached the viewer)"
}
# The run $1: the designer (no password) logs in on the fresh folder, then Ctrl+Alt+S on the
# designer's desktop.
designer_schemes() {
  start "$1"
  login designer ""
  wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\"" 1 || fail "$1: no designer's desktop"
  click 500 400
  xdotool key ctrl+alt+s
}
# The designer of the run $1 logs out; Cancel in the login dialog that comes back ends the program.
end_designer() {
  designer_logout_tool
  wait_lines "$out" "witness: dialog TLoginDialog" 2 || fail "$1: log-out did not bring the dialog back"
  click 594 431
  wait_end || fail "$1: Cancel did not end the program cleanly"
}
# The user "buhgalter" (password Pw12345) given the desktop $1 of the store in $folder with
# $add_user, and the local login turned on.
add_desktop_user() {
  (cd "$folder" && QT_QPA_PLATFORM=offscreen "$add_user" buhgalter Pw12345 "$1") >"$work/add.out" 2>&1 ||
    { cat "$work/add.out"; fail "the user could not be added"; }
  printf '[Login]\r\nLocalLogin=1\r\n' >>"$folder/config.ini"
}
# The run $1: the designer logs in over the store (with the password of the store's
# configuration), its data start makes the store's metadata, and the program ends.
designer_once() {
  start "$1"
  login designer Secret7
  wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "$1: no designer's desktop over the store"
  exit_through designer_exit_tool 1 "$1" >/dev/null
}
# The designer's first start over the store (the run "designer"), then the user of
# add_desktop_user given the desktop $1.
desktop_user_after_designer() {
  designer_once designer
  add_desktop_user "$1"
}
# The run $1: the designer logs in over the store (with the password of the store's
# configuration) and chooses the user desktop $2 in the desktop list.
designer_at_desktop() {
  start "$1"
  login designer Secret7
  wait_lines "$out" "witness: desktop \"Рабочий стол конструктора\" $designer_tools" 1 || fail "$1: no designer's desktop over the store"
  choose_user_desktop "$2"
}
# Ctrl+D on the designer's desktop, then "Добавить" in the desktop list: a new user desktop named by
# the letters $@ (through type_letters), waited for in the list.
add_user_desktop() {
  local desktops='window "Список рабочих столов"' name
  name=$(printf '%s' "$@")
  main_key ctrl+d
  wait_lines "$out" "$desktops [Конструкторские] [Рабочий стол конструктора *]" 1 || fail "Ctrl+D listed no desktops"
  click 564 432  # add a user desktop
  wait_lines "$out" "witness: dialog TQXInputDialog" 1 || fail "no name asked for the new desktop"
  sleep 0.3
  click 710 429  # into the name's edit
  xdotool key ctrl+a
  type_letters "$@"
  xdotool key ctrl+Return
  wait_lines "$out" "$desktops [Конструкторские] [Рабочий стол конструктора *] [Пользовательские] [$name]" 1 ||
    fail "the new desktop is not listed"
}
# The run $1: the designer chooses the user desktop $2 (designer_at_desktop), which shows in run
# mode, and F5 turns design mode on; shown holds the witness's words for the desktop.
designer_designs_desktop() {
  shown="desktop \"Рабочий стол \"$2\"\" $designer_head"
  designer_at_desktop "$1" "$2"
  wait_lines "$out" "$shown [Режим исполнения]" 1 || fail "$1: the desktop $2 is not shown in run mode"
  main_key F5
  wait_lines "$out" "$shown [Режим редакции]" 1 || fail "$1: F5 did not switch to design mode"
}
# The designer of the run $1 (designer_designs_desktop) turns run mode on with the mode tool, where
# the desktop holds $2 entities ($3 names them in a failure), and leaves; the forms are then
# published as the designer left them: the administrator's copy of ScenarioDesigner.stg to
# Scenario.stg.
designer_publishes() {
  local runs
  runs=$(grep -cF "$shown [Режим исполнения]" "$out")
  designer_mode_tool
  wait_lines "$out" "$shown [Режим исполнения]" $((runs + 1)) || fail "the mode tool did not switch back to run mode"
  grep -F "$shown [Режим исполнения]" "$out" | tail -1 | grep -qF "entities $2" || fail "run mode lacks the placed $3"
  exit_through designer_exit_tool 1 "$1"
  cp "$folder/ScenarioDesigner.stg" "$folder/Scenario.stg"
}
# The run $1: the user of add_desktop_user logs in, and its desktop $2 shows with the user's tools;
# desktop holds the witness's words for it.
user_at_desktop() {
  desktop="witness: desktop \"Рабочий стол \"$2\"\" $tools"
  start "$1"
  login buhgalter Pw12345
  wait_lines "$out" "$desktop" 1 || fail "$1: no user desktop with its tools"
}

# --- reading the witness (the run's output file $out) ---
# The centre the witness last told for the fixed text that ends just before it (e.g. '[tool "Добавить таблицу"');
# with a second argument, the first such text after that one (e.g. ' over TOMSelectEntityDialog').
witness_point() {
  local after=${2:-witness: }
  grep -F -- "$after" "$out" | tail -1 | awk -v after="$after" -v key="$1" '{ line = substr($0, index($0, after) + length(after)); i = index(line, key); if (i == 0) exit; rest = substr(line, i + length(key)); if (match(rest, /^[^0-9]*[0-9]+,[0-9]+/)) { s = substr(rest, 1, RLENGTH); sub(/^[^0-9]*/, "", s); print s } }'
}
# Whether the witness's newest line (what shows now) holds the fixed text $1; with $2, after that
# text (e.g. ' over TOMSelectEntityDialog').
last_has() {
  local line
  line=$(grep '^witness: ' "$out" | tail -1)
  if [ -n "${2:-}" ]; then
    case "$line" in *"$2"*) line=${line#*"$2"} ;; *) return 1 ;; esac
  fi
  case "$line" in *"$1"*) return 0 ;; esac
  return 1
}
# A failure that also shows the witness's newest line (what showed when it failed).
fail_seen() {
  fail "$*"
  grep -a '^witness: ' "$out" | tail -1 | cut -c 1-3000
}
# Waits up to 60 s until last_has "$1" "$2".
wait_last() {
  for _ in $(seq 600); do
    last_has "$1" "${2:-}" && return 0
    sleep 0.1
  done
  return 1
}
# The path typed whole into the file dialog's name line; Enter once the witness shows it there.
choose_path() {
  wait_lines "$out" "file dialog \"$1\"" 1 || { fail "no file dialog \"$1\""; return 1; }
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$2"
  wait_lines "$out" "file dialog \"$1\" name \"$2\"" 1 || fail "the path did not reach the name line of \"$1\""
  xdotool key Return
}
# One placing at the desktop point $1,$2 through the placing wizard, opened from the design menu's
# "Разместить сущность" (where the witness shows it): the second source of the wizard's
# combo (its button at 612,141, the source at 66,190), the entity tree's row at $3,$4, Ok at
# 500,493; $5 the count of the desktop's entities afterwards, $6 the witness's words for the
# desktop.
place_through_wizard() {
  local wizard='witness: dialog TOMDesignPlaceEntityDialog' menus wizards
  menus=$(grep -c " menu \[" "$out")
  wizards=$(grep -c "$wizard" "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no design menu at $1,$2"; return; }
  design_menu_item "Разместить сущность" || return
  wait_lines "$out" "$wizard" $((wizards + 1)) || { fail "the design menu's item opened no wizard"; return; }
  sleep 0.5
  click 612 141  # the sources
  sleep 0.5
  click 66 190  # the second source
  sleep 0.5
  click "$3" "$4"
  sleep 0.5
  click 500 493  # Ok
  wait_lines "$out" "$6" 1 && wait_lines "$out" "entities $5" 1 || fail "the placing did not give $5 entities"
}

# --- placing and binding from the design menu (the buttons of a list of objects) ---
# The design menu opened by a right click at $1,$2 (a desktop's or a form's place), then its item
# $3; the witness's line then holds the fixed text $4 (e.g. "entities 3").
design_menu_at() {
  local menus
  menus=$(grep -c " menu \[" "$out")
  xdotool mousemove "$1" "$2" click 3
  wait_lines "$out" " menu [" $((menus + 1)) || { fail "no design menu at $1,$2"; return 1; }
  design_menu_item "$3" || return 1
  [ -z "${4:-}" ] || wait_last "$4" || { fail_seen "the design menu's $3 at $1,$2 did not give $4"; return 1; }
}
# The property dialog of the entity at $1,$2 ("Свойства сущности" of its design menu) on its page
# $3, a row of the dialog's page list.
entity_page_at() {
  local dialogs
  dialogs=$(grep -c "dialog TSEPropDialog" "$out")
  sleep 1
  design_menu_at "$1" "$2" "Свойства сущности" || return 1
  wait_lines "$out" "dialog TSEPropDialog" $((dialogs + 1)) || { fail "no property dialog of the entity at $1,$2"; return 1; }
  wait_last "[\"$3\"" || { fail_seen "the property dialog has no page $3"; return 1; }
  click_seen "[\"$3\"" "the property dialog" 'dialog TSEPropDialog'
}
# The entity at $1,$2 bound to the source $3 on "Общие свойства" of its property dialog (the source
# combo's button, the source in its list), then Ok; a source already shown is kept as it is.
bind_at() {
  local point
  entity_page_at "$1" "$2" "Общие свойства" || return
  wait_last '[edit "' 'dialog TSEPropDialog' || { fail_seen "the common page shows no source"; return; }
  if ! last_has "[edit \"$3\" " 'dialog TSEPropDialog'; then
    point=$(grep -aF 'dialog TSEPropDialog' "$out" | tail -1 | grep -o '\[edit "[^"]*" [0-9]*,[0-9]*\] button [0-9]*,[0-9]*' | head -1 | sed 's/.* button //')
    click "${point%,*}" "${point#*,}"
    wait_last ' dropped [' || { fail_seen "the source combo did not drop down"; return; }
    click_seen "[\"$3\" " "the source list" ' dropped '
    wait_last "[edit \"$3\" " || fail_seen "the source $3 was not chosen"
  fi
  dialog_ok TSEPropDialog
}
# A click at the point the witness last told for the fixed text $1 (after the text $3, as
# witness_point); when it told none, a failure that names $2.
click_seen() {
  local at
  at=$(witness_point "$1" "${3:-}")
  [ -n "$at" ] || { fail "$2: no point for $1"; return 1; }
  click "${at%,*}" "${at#*,}"
}
# Ok of the dialog of the class $1 where the witness shows it last; the dialog then closes.
dialog_ok() {
  click_seen '[button "Ок"' "$1" "dialog $1" || return
  for _ in $(seq 600); do
    last_has "dialog $1" || return 0
    sleep 0.1
  done
  fail_seen "$1 did not close on Ok"
}

# --- fields of a form: trees with repeated captions, the value-source page, double clicks ---
# The screen point of the first row captioned $2 that follows the row captioned $1 in the newest
# witness line after the text $3: the child of an expanded tree row whose caption another row
# repeats (a reference's "Название" under "Город"). Fails when there is none.
row_after() {
  local line rest
  line=$(grep -aF -- "$3" "$out" | tail -1)
  line=${line#*"$3"}
  rest=${line#*"[\"$1\""}
  [ "$rest" != "$line" ] || return 1
  line=$rest
  rest=${line#*"[\"$2\" "}
  [ "$rest" != "$line" ] || return 1
  rest=${rest#"* "}
  rest=${rest%%]*}
  case "$rest" in [0-9]*,[0-9]*) echo "$rest" ;; *) return 1 ;; esac
}
# Waits up to 60 s until row_after "$1" "$2" "$3" finds the row; its point.
wait_row_after() {
  local point
  for _ in $(seq 600); do
    point=$(row_after "$@") && { echo "$point"; return 0; }
    sleep 0.1
  done
  return 1
}
# A double click at the point the witness last told for the fixed text $1 (after the text $3, as
# witness_point), sent as one (xdotool click --repeat 2); a failure naming $2 when it told none.
double_click_seen() {
  local at
  at=$(witness_point "$1" "${3:-}")
  [ -n "$at" ] || { fail "$2: no point for $1"; return 1; }
  xdotool mousemove "${at%,*}" "${at#*,}" click --repeat 2 --delay 80 1
  sleep 0.4
}
# Waits up to 60 s until the check box captioned $1 of the dialog of the class $2 shows checked.
wait_checked() {
  for _ in $(seq 600); do
    grep -a '^witness: ' "$out" | tail -1 | grep -qF "dialog $2" &&
      grep -a '^witness: ' "$out" | tail -1 | grep -qE "\[check \"$1\" [0-9]+,[0-9]+ on\]" && return 0
    sleep 0.1
  done
  return 1
}
# The value-source page ("Метод получения данных") of the property dialog of the entity at $1,$2
# (entity_page_at), its tab $3 shown.
value_source_tab() {
  entity_page_at "$1" "$2" "Метод получения данных" || return 1
  wait_last "[tab \"$3\" " 'dialog TSEPropDialog' || { fail_seen "the property dialog shows no value-source page"; return 1; }
  click_seen "[tab \"$3\"" "the value-source page" 'dialog TSEPropDialog'
}
# The document field over the attribute $2 on the open form $1 gets "Поместить новый документ":
# its value-source page's tab "Действия", a double click on the action switches it on (the screen
# pictured as document_action_<attribute>.png), Ok.
document_action_on() {
  local at
  wait_last " input \"$2\" " " form \"$1\"" || { fail_seen "the form $1 shows no input field over $2"; return 1; }
  at=$(witness_point " input \"$2\"" " form \"$1\"")
  value_source_tab "${at%,*}" "${at#*,}" Действия || return 1
  wait_last '[action "Поместить новый документ" off ' 'dialog TSEPropDialog' ||
    { fail_seen "the actions' tab lists no new document action"; return 1; }
  double_click_seen '[action "Поместить новый документ" off' "the actions' tab" 'dialog TSEPropDialog' || return 1
  wait_last '[action "Поместить новый документ" on ' 'dialog TSEPropDialog' ||
    { fail_seen "the double click did not switch the action on"; return 1; }
  import -window root "$pictures/document_action_$2.png"
  dialog_ok TSEPropDialog
}
# A user puts the file $2 in as a new document through the document field's button of the open
# form $1 and the file dialog; the field then shows the file's name.
puts_document() {
  click_seen '[button "Поместить новый документ" ' "the document's field" " form \"$1\"" || return 1
  choose_path Open "$2"
  wait_last "[edit \"${2##*/}\" " " form \"$1\"" || fail_seen "the new document does not show by its name"
}
# On the page "Формы" of the property dialog of the button at $1,$2, "Создать форму" makes the
# object form named by the letters $3...; a click on the selected button then opens it, empty, for
# design (a button not yet selected takes the first click for its selection).
button_makes_object_form() {
  local x=$1 y=$2 name
  shift 2
  name=$(printf '%s' "$@")
  entity_page_at "$x" "$y" Формы || return
  wait_last '[button "Создать форму" ' 'dialog TSEPropDialog' || { fail_seen "the forms page has no \"Создать форму\""; return; }
  click_seen '[button "Создать форму" ' "the forms page" 'dialog TSEPropDialog'
  wait_last 'dialog TFormCreateDialog "Создание формы"' || { fail_seen "\"Создать форму\" asked for no form"; return; }
  wait_last '[edit "Форма данных" ' || fail_seen "the new form is not a data form"
  wait_last '[edit "Объектная" ' || fail_seen "the new form is not an object form"
  type_letters "$@"
  wait_last "[edit \"$name\" " 'dialog TFormCreateDialog' || fail_seen "the form's name did not reach its edit"
  dialog_ok TFormCreateDialog
  wait_last "[edit \"$name\" " 'dialog TSEPropDialog' || fail_seen "the forms page does not show the new form"
  dialog_ok TSEPropDialog
  click "$x" "$y"
  sleep 2
  last_has " form \"$name\"" || click "$x" "$y"
  wait_last 'entities 0 [tool "Закрыть"' " form \"$name\"" || fail_seen "the button did not open its empty form $name"
}

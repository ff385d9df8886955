# What the two text-report runs share (sourced after program_run_lib.sh by text_report_program_test.sh
# and text_report_design_run_test.sh): the quick-print stub, the user who runs the report twice through
# a restart, and the check of what quick print was given. The report button's middle is at 120,195.

# Makes "<folder>/printer.sh", the quick-print rule for ".txt" files of the store tool: a stub that
# keeps the n-th file it is given as printed-<n>.txt and its arguments as printed-<n>.args; and a
# graphic viewer stub, should the run start one.
make_printer_stub() {
  cat >"$folder/printer.sh" <<'SCRIPT'
#!/bin/sh
dir=$(dirname "$0")
n=$(($(ls "$dir" | grep -c '^printed-.*\.args$') + 1))
for file; do :; done
cp "$file" "$dir/printed-$n.txt"
printf '%s\n' "$@" >"$dir/printed-$n.tmp"
mv "$dir/printed-$n.tmp" "$dir/printed-$n.args"
SCRIPT
  chmod +x "$folder/printer.sh"
  make_viewer_stub "$folder"
}

# A click on the report button; quick print's n-th file ($1) is waited for (up to 60 s); $2 names
# the step in a failure.
run_report() {
  click 120 195
  for _ in $(seq 600); do
    [ -f "$folder/printed-$1.args" ] && return 0
    sleep 0.1
  done
  fail "$2: the click printed no text report (no file reached quick print)"
}

# The store's user logs in, clicks the report button and ends the program, twice; printed counts
# the runs. No message may show.
user_prints_twice() {
  add_store_user
  local desktop="witness: desktop \"Рабочий стол \"Склад\"\" $tools" step
  printed=0
  for step in user again; do
    start "$step"
    login kladovshik Pw12345
    wait_lines "$out" "$desktop" 1 || fail "$step: no user desktop with its tools"
    printed=$((printed + 1))
    run_report "$printed" "$step"
    grep -qF "witness: dialog TQXMessageBox" "$out" && fail "$step: a message showed during the run"
    exit_through exit_tool 1 "$step"
  done
}

# Each printed file was "товары.txt" of the folder and, read back from CP866, equals the file $1;
# there were two.
check_printed() {
  local n args text
  for n in $(seq "$printed"); do
    args="$folder/printed-$n.args"
    [ -f "$args" ] || continue
    cat "$args"
    [ "$(cat "$args")" = "$folder/товары.txt" ] || fail "run $n: quick print got another file"
    text="$work/printed-$n.utf8"
    iconv -f CP866 -t UTF-8 "$folder/printed-$n.txt" >"$text" || fail "run $n: not CP866"
    head -c 400 "$text"
    cmp -s "$text" "$1" || { diff "$1" "$text" | head -20; fail "run $n: not the expected text"; }
  done
  [ "$printed" -eq 2 ] || fail "not two runs"
}

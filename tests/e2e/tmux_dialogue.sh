#!/usr/bin/env bash
# The dialogue's ends in a real terminal: refused names, the failed matrix ends,
# Ctrl+C and editing keys at a prompt, and a SIGTERM while the clones are written.
set -uo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib/tmux.bash"
require_tools
trap cleanup_tmux EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

new_work() { work=$(mktemp -d); cp "$src/samples/eros_6.txt" "$work/in.txt"; }

# Two wrong names, then a right one: both refusals on screen, the run goes on.
new_work
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "nothere1"; type_line "nothere2"; type_line "in.txt"
wait_for "Output KRT Filename" || failed "third try not taken"
[[ $(screen | grep -c "File not found!") == 2 ]] || failed "expected two refusals on screen"
type_line "out"; type_line "3"
wait_for "File out.KRT written, press any key to terminate" || failed "no closing message"
[[ -s $work/out.KRT ]] || failed "no clone file"
tmx send-keys -t e2e Space
[[ $(wait_status "$work") == 0 ]] || failed "exit status after the key"
cleanup_tmux; rm -rf "$work"

# Three wrong names: three refusals, no key wait, exit 1, no file created.
new_work
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "a"; type_line "b"; type_line "c"
[[ $(wait_status "$work" 20) == 1 ]] || failed "three refusals should end with status 1 without a key"
[[ -e $work/JPLDAT.TMP || -n $(ls "$work"/*.KRT 2>/dev/null) ]] && failed "three refusals created a file"
cleanup_tmux; rm -rf "$work"

# Ctrl+C, Escape and Tab at a prompt are ignored; Backspace edits; the run goes on.
new_work
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
tmx send-keys -t e2e C-c Escape Tab
tmx send-keys -t e2e -l "in.tx"
tmx send-keys -t e2e -l "q"
tmx send-keys -t e2e BSpace
tmx send-keys -t e2e -l "t"
tmx send-keys -t e2e Enter
wait_for "Output KRT Filename" || failed "Ctrl+C or editing broke the prompt"
screen | grep -qF "Filename ? in.txt" || failed "edited name not shown as typed"
type_line "e"; type_line "0"
wait_for "press any key" || failed "run after Ctrl+C did not finish"
tmx send-keys -t e2e Enter
[[ $(wait_status "$work") == 0 ]] || failed "status after Ctrl+C run"
cleanup_tmux; rm -rf "$work"

# A singular covariance: the cleared screen, the message, one key, status 1, no clone file.
new_work
head -13 "$work/in.txt" > "$work/singular.txt"
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "singular.txt"; type_line "s"; type_line "4"
wait_for "Singular Matrix !" || failed "no singular message"
screen | grep -qF "DJ" && failed "the echo should be cleared before the singular message"
tmx send-keys -t e2e x
[[ $(wait_status "$work") == 1 ]] || failed "singular end status"
[[ -e $work/s.KRT ]] && failed "singular run created a clone file"
cleanup_tmux; rm -rf "$work"

# Invertible but not positive definite: the message below the echo, no key wait, status 1.
new_work
{ head -13 "$work/in.txt"
  for r in 1 2 3 4 5 6; do
    line=$'\t'
    for c in 1 2 3 4 5 6; do if [[ $r == "$c" ]]; then [[ $r == 3 ]] && line+="-1 " || line+="1 "; else line+="0 "; fi; done
    printf '%s\r\n' "$line"
  done; } > "$work/indef.txt"
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "indef.txt"; type_line "p"; type_line "4"
[[ $(wait_status "$work") == 1 ]] || failed "not-positive-definite end status"
screen | grep -qF "CholDec Failes!" || failed "no factorisation message"
screen | grep -qF "DJ   2453311.50" || failed "echo should stay above the factorisation message"
[[ -e $work/p.KRT ]] && failed "failed factorisation created a clone file"
cleanup_tmux; rm -rf "$work"

# SIGTERM while the clones are written: the terminal is restored, an older clone
# file stays untouched and no temporary is left.
new_work
echo older > "$work/big.KRT"
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "in.txt"; type_line "big"; type_line "2000000000"
for ((k = 0; k < 100; k++)); do
  ls -a "$work" | grep -q '^\.big\.KRT\.' && break
  sleep 0.05
done
kill -TERM "$(program_pid)"
status=$(wait_status "$work")
[[ $status == 143 ]] || failed "SIGTERM status $status"
[[ $(cat "$work/big.KRT") == older ]] || failed "interrupted run touched the older clone file"
ls -a "$work" | grep -q '^\.big\.KRT\.' && failed "temporary left behind"
# What runs after the program finds the terminal's modes restored.
grep -qE '(^| )icanon( |$)' "$work/stty.txt" && grep -qE '(^| )echo( |$)' "$work/stty.txt" \
  || failed "terminal modes not restored after SIGTERM: $(cat "$work/stty.txt")"
cleanup_tmux; rm -rf "$work"

# A long batch run on a terminal shows a progress bar on stderr, erased at the end.
new_work
ln -s /dev/null "$work/fast.KRT"
start_program "$work" 12:00:00.000 "$bin" --input in.txt --output fast --count 2147483646 --quiet
wait_for "records" 30 || failed "no progress bar on a terminal"
screen | grep -qE '\[[#.]+\] [0-9]+/[0-9]+ records +[0-9]+/s +[0-9]+:[0-9]{2} left' \
  || failed "progress bar lacks records, rate or time left: $(screen | grep records)"
kill -INT "$(program_pid)" || true
[[ $(wait_status "$work") == 130 ]] || failed "Ctrl+C should stop a batch run"
cleanup_tmux; rm -rf "$work"
new_work
ln -s /dev/null "$work/done.KRT"  # the records cost time, not 840 MB of disk
start_program "$work" 12:00:00.000 "$bin" --input in.txt --output done --count 3000000 --quiet
[[ $(wait_status "$work" 60) == 0 ]] || failed "batch run status"
screen | grep -q records && failed "progress bar not erased at the end"
screen | grep -qF "orbclone: wrote done.KRT: 3000000 clones (clock 12:00:00.000)" || failed "no closing report"
cleanup_tmux; rm -rf "$work"

[[ $fail == 0 ]] && echo "all dialogue cases passed"
exit $fail

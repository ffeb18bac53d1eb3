#!/usr/bin/env bash
# The dialogue in a real terminal (tmux) as a hostile user meets it: ending signals
# put the terminal back, a stop puts it back and the continue takes it again and
# redraws, Ctrl+C or Esc while the clones are written cancels the run, a name typed
# in UTF-8 is found, a terminal narrowed and widened again shows what was typed,
# and a batch run's progress bar goes when a signal ends the run.
set -uo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib/tmux.bash"
require_tools
trap cleanup_tmux EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

new_work() { work=$(mktemp -d); cp "$src/samples/eros_6.txt" "$work/in.txt"; }
pane_tty() { tmx display-message -p -t e2e '#{pane_tty}'; }
wrap_flag() { tmx display-message -p -t e2e '#{wrap_flag}'; }
. "$src/tests/e2e/lib/temporary.bash"
# The temporary the program writes (named or unnamed), or a named one left behind.
temporary() { { temporaries_of "$(program_pid)" "$work" big.KRT; ls -a "$work" | grep '^\.big\.KRT\.'; } | head -n 1; }
# until COMMAND succeeds, for up to SECONDS (default 30)
wait_until() {
  local limit=${2:-30} k
  for ((k = 0; k < limit * 20; k++)); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}
cooked() { stty -a < "$(pane_tty)" | grep -qE '(^| )icanon( |$)' && stty -a < "$(pane_tty)" | grep -qE '(^| )echo( |$)'; }
raw() { stty -a < "$(pane_tty)" | grep -qE '(^| )-icanon( |$)' && stty -a < "$(pane_tty)" | grep -qE '(^| )-echo( |$)'; }

# ---- Ending signals at a prompt put the terminal back ----
# SIGALRM and SIGUSR1 used to end the dialogue with line wrap off.
for sig in ALRM USR1 TERM; do
  new_work
  start_program "$work" 12:00:00.000 "$bin"
  wait_for "Filename ?" || failed "SIG$sig: no prompt"
  [[ $(wrap_flag) == 0 ]] || failed "SIG$sig: line wrap should be off while the dialogue runs"
  kill -s "$sig" "$(program_pid)"
  status=$(wait_status "$work")
  [[ $status == $((128 + $(kill -l "$sig"))) ]] || failed "SIG$sig: status $status"
  [[ $(wrap_flag) == 1 ]] || failed "SIG$sig: line wrap left off"
  grep -qE '(^| )icanon( |$)' "$work/stty.txt" && grep -qE '(^| )echo( |$)' "$work/stty.txt" \
    || failed "SIG$sig: terminal modes not restored: $(cat "$work/stty.txt")"
  cleanup_tmux; rm -rf "$work"
done

# ---- Stop and continue ----
# SIGTSTP used to leave the terminal raw with line wrap off, and after the
# continue nothing was raw again or drawn again.
new_work
OWN_GROUP=1 start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "in.txt"
wait_for "Output KRT Filename" || failed "name not taken"
pid=$(OWN_GROUP=1 program_pid)
kill -TSTP "$pid"
wait_until '[[ $(ps -o stat= -p "$pid") == T* ]]' || failed "SIGTSTP did not stop the program"
wait_until cooked 10 || failed "stopped with the terminal raw: $(stty -a < "$(pane_tty)")"
[[ $(wrap_flag) == 1 ]] || failed "stopped with line wrap off"
# What the shell would write while the program is stopped.
printf 'SHELL WROTE THIS\r\n' > "$(pane_tty)"
wait_for "SHELL WROTE THIS" 10 || failed "the pane does not show what was written to it"
kill -CONT "$pid"
wait_until raw 10 || failed "not raw again after the continue: $(stty -a < "$(pane_tty)")"
wait_until '! screen | grep -qF "SHELL WROTE THIS"' 10 || failed "the screen was not drawn again after the continue"
screen | grep -qF "Input Elements and covariances Filename ? in.txt" || failed "the redrawn screen lacks the first answer"
screen | grep -qF "Output KRT Filename, without extension ?" || failed "the redrawn screen lacks the prompt"
[[ $(wrap_flag) == 0 ]] || failed "line wrap on again after the continue"
# The keys work as before.
type_line "out"; type_line "3"
wait_for "File out.KRT written, press any key to terminate" || failed "the run did not go on after the continue"
tmx send-keys -t e2e Space
[[ $(wait_status "$work") == 0 ]] || failed "exit status after stop and continue"
cleanup_tmux; rm -rf "$work"

# ---- A FIFO input that waits for its writer ----
# A window change or a stop and continue while the open waited used to break it:
# the input read as empty, "Singular Matrix !".
new_work
mkfifo "$work/f"
OWN_GROUP=1 start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "FIFO: no prompt"
type_line "f"; type_line "out"; type_line "3"
sleep 0.3
pid=$(OWN_GROUP=1 program_pid)
kill -WINCH "$pid"
kill -TSTP "$pid"
wait_until '[[ $(ps -o stat= -p "$pid") == T* ]]' || failed "FIFO: SIGTSTP did not stop the program"
kill -CONT "$pid"
sleep 0.3
(cd "$work" && timeout 10 sh -c "cat in.txt > f") || failed "FIFO: the program never read the FIFO"
wait_for "File out.KRT written, press any key to terminate" || failed "FIFO: the run did not go on after the signals"
tmx send-keys -t e2e Space
[[ $(wait_status "$work") == 0 ]] || failed "FIFO: exit status"
cleanup_tmux; rm -rf "$work"

# ---- Ctrl+C or Esc while the clones are written cancels the run ----
# A long run started from the dialogue used to ignore every key.
for key in C-c Escape; do
  new_work
  printf 'older\r\n' > "$work/big.KRT"
  start_program "$work" 12:00:00.000 "$bin"
  wait_for "Filename ?" || failed "$key: no prompt"
  type_line "in.txt"; type_line "big"; type_line "2000000000"
  wait_until '[[ -n $(temporary) ]]' || failed "$key: no temporary seen while writing"
  tmx send-keys -t e2e "$key"
  wait_for "Cancelled, no clone file was written" || failed "$key: no line saying the run was cancelled"
  status=$(wait_status "$work")
  [[ $status == 130 ]] || failed "$key: status $status, want 130"
  [[ $(cat "$work/big.KRT") == $'older\r' ]] || failed "$key: the older big.KRT was touched"
  [[ -z $(temporary) ]] || failed "$key: temporary left behind: $(temporary)"
  grep -qE '(^| )icanon( |$)' "$work/stty.txt" || failed "$key: terminal modes not restored"
  cleanup_tmux; rm -rf "$work"
done

# Any other key typed while the clones are written still ends the closing key
# wait at once (it is kept, not eaten by the look for Ctrl+C and Esc).
new_work
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "in.txt"; type_line "big"; type_line "3000000"
wait_until '[[ -n $(temporary) ]]' || failed "no temporary seen while writing"
tmx send-keys -t e2e -l "x"
# (3 million clones take seconds; under a sanitizer on a small machine, minutes.)
[[ $(wait_status "$work" 240) == 0 ]] || failed "a key typed during the run did not end the closing wait"
screen | grep -qF "File big.KRT written, press any key to terminate" || failed "no closing message"
cleanup_tmux; rm -rf "$work"

# ---- Names typed in UTF-8 ----
# The name used to reach the file system as code page 437 bytes: "File not found!".
new_work
mv "$work/in.txt" "$work/é.txt"
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "é.txt"
wait_for "Output KRT Filename" || failed "the UTF-8 name was not found: $(screen | grep -F "not found")"
type_line "sé"; type_line "2"
wait_for "File sé.KRT written, press any key to terminate" || failed "no closing message naming sé.KRT"
tmx send-keys -t e2e Space
[[ $(wait_status "$work") == 0 ]] || failed "status of the UTF-8 run"
[[ -s $work/sé.KRT ]] || failed "no clone file sé.KRT: $(ls "$work")"
cleanup_tmux; rm -rf "$work"

# ---- Narrowed and widened again ----
# What was typed used to be cut off for good at the narrow width.
new_work
start_program "$work" 12:00:00.000 "$bin"
wait_for "Filename ?" || failed "no prompt"
type_line "in.txt"
wait_for "Output KRT Filename" || failed "name not taken"
tmx send-keys -t e2e -l "abcdefgh"
wait_for "without extension ? abcdefgh" || failed "typed text not shown"
tmx resize-window -t e2e -x 30
wait_until '[[ $(tmx display-message -p -t e2e "#{window_width}") == 30 ]]' || failed "the window did not narrow"
wait_for "? abcdefgh" || failed "the narrow screen does not show the typed text wrapped"
tmx resize-window -t e2e -x 120
wait_for "Output KRT Filename, without extension ? abcdefgh" || failed "widened again, the typed text is not all there"
tmx send-keys -t e2e Enter
type_line "2"
wait_for "File abcdefgh.KRT written" || failed "the run after the resize"
tmx send-keys -t e2e Space
[[ $(wait_status "$work") == 0 ]] || failed "status after the resize"
cleanup_tmux; rm -rf "$work"

# ---- The batch run's progress bar goes with the run ----
new_work
ln -s /dev/null "$work/fast.KRT"
start_program "$work" 12:00:00.000 "$bin" --input in.txt --output fast --count 2147483646 --quiet
wait_for "records" 30 || failed "no progress bar on a terminal"
kill -INT "$(program_pid)"
[[ $(wait_status "$work") == 130 ]] || failed "SIGINT should end a batch run"
screen | grep -q records && failed "the progress bar stays on screen after SIGINT: $(screen | grep records)"
cleanup_tmux; rm -rf "$work"

[[ $fail == 0 ]] && echo "all hostile dialogue cases passed"
exit $fail

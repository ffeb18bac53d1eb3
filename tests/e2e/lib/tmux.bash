# Helpers for end-to-end tests of the real binary in a real terminal (tmux).
# Each test gets its own tmux server socket, killed on exit.

. "$(dirname "${BASH_SOURCE[0]}")/faketime.bash"

require_tools() {
  command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }
  [[ -n $FAKETIME_LIB ]] || { echo "libfaketime not installed: skipped"; exit 77; }
}

TMUX_SOCKET="orbclone-e2e-$$"
tmx() { tmux -L "$TMUX_SOCKET" "$@"; }
cleanup_tmux() {
  tmx kill-server >/dev/null 2>&1 || true
  remove_faketime_debris  # the programs the server's end killed
  [[ -z ${PANE_SCRIPT:-} ]] || rm -f "$PANE_SCRIPT"
  PANE_SCRIPT=""
}

# start_program DIR CLOCK BIN [ARGS...]: runs BIN in DIR in a 120x50 pane with the
# clock frozen at CLOCK (HH:MM:SS.mmm); its exit status lands in DIR/status and the
# terminal's modes after it in DIR/stty.txt. With OWN_GROUP=1 the program runs as
# under a shell with job control: in a process group of its own in the terminal's
# foreground, so that SIGTSTP can stop it (a process group whose
# members' parents are all outside the session, such as the pane shell's own, is
# never stopped by SIGTSTP).
PANE_SCRIPT=""
start_program() {
  local dir=$1 clock=$2; shift 2
  rm -f "$dir/status"
  local cmd
  cmd=$(printf '%q ' "$@")
  if [[ ${OWN_GROUP:-} == 1 ]]; then
    [[ -n $PANE_SCRIPT ]] || PANE_SCRIPT=$(mktemp /tmp/orbclone-pane.XXXXXX)
    printf '%s\n' "cd $(printf '%q' "$dir") && env TZ=UTC LD_PRELOAD=$FAKETIME_LIB FAKETIME='2026-12-21 $clock' FAKETIME_DONT_FAKE_MONOTONIC=1 $cmd; rc=\$?; stty -a > stty.txt 2>&1; echo \$rc > status" > "$PANE_SCRIPT"
    tmx -f /dev/null new-session -d -s e2e -x 120 -y 50 "bash -c 'set -m; bash $PANE_SCRIPT; sleep 30'"
    return
  fi
  tmx -f /dev/null new-session -d -s e2e -x 120 -y 50 \
    "cd $(printf '%q' "$dir") && env TZ=UTC LD_PRELOAD=$FAKETIME_LIB FAKETIME='2026-12-21 $clock' FAKETIME_DONT_FAKE_MONOTONIC=1 $cmd; rc=\$?; stty -a > stty.txt 2>&1; echo \$rc > status; sleep 30"
}

screen() { tmx capture-pane -p -t e2e; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  local text=$1 limit=${2:-30} k
  for ((k = 0; k < limit * 20; k++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  echo "timed out waiting for: $text"; echo "--- screen:"; screen; return 1
}

# wait_status DIR [SECONDS]: prints the program's exit status once it has ended.
wait_status() {
  local dir=$1 limit=${2:-30} k
  for ((k = 0; k < limit * 20; k++)); do
    [[ -s $dir/status ]] && { cat "$dir/status"; return 0; }
    sleep 0.05
  done
  echo "timeout"; return 1
}

# type_line TEXT: types TEXT literally, then Enter.
type_line() { tmx send-keys -t e2e -l -- "$1"; tmx send-keys -t e2e Enter; }

# program_pid: the id of the program running in this test's pane (the child of
# the pane's shell), so that a test signals its own program and no other.
program_pid() {
  local shell_pid
  shell_pid=$(tmx display-message -p -t e2e '#{pane_pid}')
  # With OWN_GROUP=1 the program is the child of the job's shell.
  [[ ${OWN_GROUP:-} == 1 ]] && shell_pid=$(pgrep -P "$shell_pid" | head -n 1)
  pgrep -P "$shell_pid" | head -n 1
}

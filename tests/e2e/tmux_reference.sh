#!/usr/bin/env bash
# The real binary in a real terminal: the recorded runs typed at the prompts with
# a frozen clock give the same files byte for byte, the screen shows what the
# recorded console showed, and the closing key ends the program with status 0.
set -uo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib/tmux.bash"
require_tools
trap cleanup_tmux EXIT
fail=0
for ref in "$src"/tests/data/reference/*/; do
  name=$(basename "$ref")
  work=$(mktemp -d)
  for f in "$ref"*; do [[ -f $f ]] && cp "$f" "$work/"; done
  clock=$(tr -d '\r\n' < "$ref/clock")
  start_program "$work" "$clock" "$bin"
  wait_for "Filename ?" || fail=1
  while IFS= read -r answer; do
    type_line "$answer"
    sleep 0.1
  done < "$ref/answers"
  if wait_for "press any key to terminate" 20; then
    output=$(tail -n 2 "$ref/answers" | head -n 1)   # the answer before the count
    for f in JPLDAT.TMP "$output.KRT"; do
      cmp -s "$ref/expected/$f" "$work/$f" || { echo "FAIL $name: $f differs"; fail=1; }
    done
    # The screen holds the recorded console text (120 columns: nothing wraps).
    expected=$(sed -e '/^<<CLEAR>>$/d' -e '/^<<WAITKEY>>$/d' -e 's/ *$//' "$ref/expected/console.txt")
    actual=$(screen | sed -e 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
    if [[ "$actual" != "$expected" ]]; then
      echo "FAIL $name: screen differs"; diff <(echo "$expected") <(echo "$actual") | head -10; fail=1
    fi
    tmx send-keys -t e2e x
    status=$(wait_status "$work")
    [[ $status == 0 ]] || { echo "FAIL $name: exit status $status"; fail=1; }
  else
    fail=1
  fi
  cleanup_tmux
  rm -rf "$work"
  [[ $fail == 0 ]] && echo "ok $name"
done
exit $fail

#!/usr/bin/env bash
# Batch runs reproduce the recorded runs byte for byte: the scratch file, the clone
# file, and the echo on stdout; the same answers piped into the dialogue (no
# terminal) give the same files too.
set -euo pipefail
bin=$1 src=$2
fail=0
for ref in "$src"/tests/data/reference/*/; do
  name=$(basename "$ref")
  mapfile -t answers < "$ref/answers"
  n=${#answers[@]}
  input=${answers[n-3]} output=${answers[n-2]} count_text=${answers[n-1]}
  count=$(printf '%.0f' "$count_text")   # the dialogue rounds halves to even
  clock=$(tr -d '\r\n' < "$ref/clock")
  work=$(mktemp -d)
  cp "$ref/$input" "$work/"
  (cd "$work" && "$bin" --input "$input" --output "$output" --count "$count" --clock "$clock" \
     > echo.txt 2> messages.txt)
  for f in JPLDAT.TMP "$output.KRT"; do
    if ! cmp -s "$ref/expected/$f" "$work/$f"; then echo "FAIL $name: batch $f differs"; fail=1; fi
  done
  # The echo: the console text between the answers and the closing message.
  expected_echo=$(sed -n '/^Number of Clones ? /,/^File .* written/p' "$ref/expected/console.txt" \
                  | sed '1,2d;$d')
  last=$(grep '^File .* written' "$ref/expected/console.txt" | sed 's/File .* written.*//')
  if [[ "$(cat "$work/echo.txt")" != "$expected_echo"$'\n'"$last" && "$(cat "$work/echo.txt")" != "$expected_echo" ]]; then
    echo "FAIL $name: echo differs"; diff <(echo "$expected_echo") "$work/echo.txt" | head -5; fail=1
  fi
  grep -q "clock $clock" "$work/messages.txt" || { echo "FAIL $name: clock not reported"; cat "$work/messages.txt"; fail=1; }
  if grep -q $'\r' "$work/messages.txt"; then echo "FAIL $name: progress bar on a file"; fail=1; fi

  # The dialogue without a terminal, answers on stdin.
  mkdir "$work/dialogue"
  cp "$ref/$input" "$work/dialogue/"
  (cd "$work/dialogue" && printf '%s\n' "${answers[@]}" | setsid "$bin" --clock "$clock" > screen.txt 2>&1 </dev/stdin) || true
  for f in JPLDAT.TMP "$output.KRT"; do
    if ! cmp -s "$ref/expected/$f" "$work/dialogue/$f"; then echo "FAIL $name: dialogue $f differs"; fail=1; fi
  done
  rm -rf "$work"
  [[ $fail == 0 ]] && echo "ok $name"
done
exit $fail

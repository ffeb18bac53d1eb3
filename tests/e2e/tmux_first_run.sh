#!/usr/bin/env bash
# The first minutes of a newcomer, in a real terminal: tools/run.sh in a fresh
# clone of the repository builds the program, lists the samples' names before the
# dialogue starts and waits for Enter; the dialogue takes the three answers; after
# its closing key one line on stderr names the file and the clock reading that
# seeded it, and that reading given to --clock makes the same files, byte for byte.
# Without a terminal the dialogue's transcript gets no such line.
set -uo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib/tmux.bash"
require_tools
command -v git >/dev/null || { echo "git not installed: skipped"; exit 77; }
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "$src is not a git checkout: skipped"; exit 77; }
work=$(mktemp -d)
trap 'cleanup_tmux; rm -rf "$work"' EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# The fresh clone (of the commit checked out), run as the README says, with the
# real clock: the line must give the reading the generator really took.
git clone -q "$src" "$work/orbclone" || { echo "FAIL: git clone"; exit 1; }
tmx -f /dev/null new-session -d -s e2e -x 120 -y 50 \
  "cd $(printf '%q' "$work/orbclone") && bash tools/run.sh; echo \$? > $(printf '%q' "$work/status"); sleep 60"
# The build comes first: up to 15 minutes until the hint, or the dialogue, or the end.
for ((k = 0; k < 900 * 5; k++)); do
  screen | grep -qE 'Press Enter to start|Filename \?' && break
  [[ -s $work/status ]] && break
  sleep 0.2
done
screen | grep -qF "Press Enter to start" || { echo "FAIL: no hint before the dialogue; screen:"; screen; exit 1; }
for name in eros_6.txt apophis_7.txt halley_8.txt 67p_9.txt; do
  screen | grep -qF "$name" || failed "sample $name not listed before the dialogue"
done
screen | grep -qF "Filename ?" && failed "the dialogue started before Enter"
tmx send-keys -t e2e Enter
wait_for "Input Elements and covariances Filename ?" || failed "no first prompt after Enter"
type_line "apophis_7.txt"
wait_for "Output KRT Filename, without extension ?" || failed "sample name refused"
type_line "apophis"
wait_for "Number of Clones ?" || failed "no count prompt"
type_line "100"
wait_for "File apophis.KRT written, press any key to terminate" 60 || failed "no closing message"
screen | grep -qF "repeat with" && failed "the line came before the closing key"
tmx send-keys -t e2e Space
[[ $(wait_status "$work" 30) == 0 ]] || failed "exit status after the key"
line=$(screen | grep -E '^orbclone: wrote apophis\.KRT: 100 clones \(clock [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\); repeat with --clock [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}$')
[[ -n $line ]] || failed "no line with the clock reading after the key; screen:
$(screen)"
reading=$(sed -E 's/.*\(clock ([0-9:.]+)\).*/\1/' <<<"$line")
advice=$(sed -E 's/.*repeat with --clock ([0-9:.]+)$/\1/' <<<"$line")
[[ $reading == "$advice" ]] || failed "the line names two readings: $line"

if [[ -n $line ]]; then
  mkdir "$work/again"
  cp "$src/samples/apophis_7.txt" "$work/again/"
  (cd "$work/again" && "$bin" --input apophis_7.txt --output apophis --count 100 --clock "$reading" --quiet 2>/dev/null) \
    || failed "the batch run with --clock $reading"
  for f in apophis.KRT JPLDAT.TMP; do
    cmp -s "$work/orbclone/samples/$f" "$work/again/$f" || failed "--clock $reading does not repeat $f"
  done
fi
cleanup_tmux

# No terminal: the dialogue's plain transcript on stdout, nothing on stderr.
mkdir "$work/plain"
cp "$src/samples/eros_6.txt" "$work/plain/"
(cd "$work/plain" && printf 'eros_6.txt\ner\n3\n' | setsid "$bin" > out.txt 2> err.txt)
status=$?
[[ $status == 0 ]] || failed "plain dialogue status $status"
[[ -s $work/plain/er.KRT ]] || failed "plain dialogue wrote no clone file"
[[ -s $work/plain/err.txt ]] && failed "plain dialogue wrote on stderr: $(cat "$work/plain/err.txt")"
grep -qF "File er.KRT written, press any key to terminate" "$work/plain/out.txt" || failed "plain transcript lacks its closing message"

[[ $fail == 0 ]] && echo "the first run passed"
exit $fail

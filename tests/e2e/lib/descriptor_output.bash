# --output through a descriptor the shell opened (/dev/stdout, /dev/stderr,
# /dev/fd/N, /proc/self/fd/N): written through it, at its offset and in its mode,
# never truncated or replaced. Faults guarded: `>> notes.txt` losing the notes,
# `{ echo head; ...; echo end; } > f` keeping neither line, `2>> run.log` losing
# the log (each once replaced by a new file under the name the link resolved to),
# a descriptor open only for reading taken for a name to replace.
#   descriptor_outputs EXPECTED_FILE COMMAND...   (COMMAND gets --output NAME)
# Prints "ok"/"FAIL" lines; returns 1 when a case failed.
descriptor_outputs() {
  local expected=$1 bad=0; shift
  local want
  want=$(cat "$expected"; echo x) want=${want%x}
  local got
  ok_or_fail() {  # WHAT CONDITION-STATUS
    if [[ $2 == 0 ]]; then echo "ok [--output $1]"; else echo "FAIL [--output $1]: $(head -c 300 d.err)"; bad=1; fi
  }
  # Appended after what the file held.
  echo notes > d.txt
  "$@" --output /dev/stdout >> d.txt 2> d.err
  [[ $? == 0 && $(cat d.txt; echo x) == "notes"$'\n'"${want}x" ]]; ok_or_fail "/dev/stdout >> notes" $?
  # Between two lines the same shell writes.
  { echo head; "$@" --output /dev/stdout 2> d.err; echo end; } > d.txt
  [[ $(cat d.txt; echo x) == "head"$'\n'"${want}end"$'\n'x ]]; ok_or_fail "/dev/stdout between two echoes" $?
  # Standard error appended to a log, the closing line after the text.
  echo log > d.log
  "$@" --output /dev/stderr 2>> d.log
  got=$(cat d.log; echo x) && cp d.log d.err
  [[ $got == "log"$'\n'"${want}orbclone: "* ]] && grep -q "^orbclone: wrote /dev/stderr" d.log
  ok_or_fail "/dev/stderr 2>> log" $?
  # Any descriptor, by /dev/fd/N and /proc/self/fd/N.
  echo three > d.txt
  "$@" --output /dev/fd/3 3>> d.txt 2> d.err
  [[ $? == 0 && $(cat d.txt; echo x) == "three"$'\n'"${want}x" ]]; ok_or_fail "/dev/fd/3 3>> file" $?
  echo one > d.txt
  "$@" --output /proc/self/fd/1 >> d.txt 2> d.err
  [[ $? == 0 && $(cat d.txt; echo x) == "one"$'\n'"${want}x" ]]; ok_or_fail "/proc/self/fd/1 >> file" $?
  # A descriptor open only for reading: refused, the file untouched.
  echo kept > d.txt
  "$@" --output /dev/fd/3 3< d.txt 2> d.err
  [[ $? == 1 && $(cat d.txt) == kept ]] && grep -q "Bad file descriptor" d.err
  ok_or_fail "/dev/fd/3 3< file (refused)" $?
  rm -f d.txt d.err d.log
  return $bad
}

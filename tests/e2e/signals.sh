#!/usr/bin/env bash
# Signals in the middle of a batch run, end to end through the real binary: one
# row per signal. Each run starts next to an older clone file o.KRT and is
# signalled while its temporary clone file is being written; afterwards the older
# file must be as it was and no temporary may be left. A signal whose default
# action ends the process ends it by that signal (status 128 + signal) after the
# cleanups; a file size limit is a write error with its message and status 1.
#   bash signals.sh BINARY SOURCE_DIR
set -uo pipefail
bin=$1 src=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -c 0        # the fault rows would leave core files
ulimit -f 4000000  # a run that a signal failed to end stops at 4 GB (the rows take a few MB)

# A sanitizer reports SIGSEGV, SIGBUS and SIGFPE itself (and its report fails the
# suite): those rows run only without one.
sanitized=0
grep -qa __asan_init "$bin" && sanitized=1

sample=$src/samples/eros_6.txt
fail=0 rows=0 skipped=0

. "$src/tests/e2e/lib/temporary.bash"
temporary() { find . -maxdepth 1 -name '.o.KRT.*'; }  # a named one left behind

# sig_row SIGNAL WHAT: the fault the row guards is named by WHAT.
sig_row() {
  local sig=$1 what=$2 dir pid got want k row_failed=0
  if [[ $sig =~ ^(SEGV|BUS|FPE)$ ]] && ((sanitized)); then
    echo "skipped [SIG$sig]: the sanitizer takes this fault"
    skipped=$((skipped + 1))
    return
  fi
  dir=$work/$sig
  mkdir "$dir" && cd "$dir" || return
  cp "$sample" in.txt
  printf 'older\r\n' > o.KRT
  # A background job of a script starts with SIGINT and SIGQUIT ignored (and keeps
  # them so): every signal at its default, as from an interactive shell.
  env --default-signal "$bin" --input in.txt --output o --count 2000000000 --quiet > out.txt 2> err.txt &
  pid=$!
  for ((k = 0; k < 3000; k++)); do
    [[ $(temporary_size "$pid" . o.KRT) -gt 0 ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  [[ $(temporary_size "$pid" . o.KRT) -gt 0 ]] || { echo "FAIL [SIG$sig, $what]: no temporary clone file seen while writing"; row_failed=1; }
  kill -s "$sig" "$pid"
  wait "$pid" 2>/dev/null
  got=$?
  want=$((128 + $(kill -l "$sig")))
  [[ $got == "$want" ]] || { echo "FAIL [SIG$sig, $what]: exit status $got, want $want"; row_failed=1; }
  [[ $(cat o.KRT) == $'older\r' ]] || { echo "FAIL [SIG$sig, $what]: the older o.KRT was touched"; row_failed=1; }
  [[ -z $(temporary) ]] || { echo "FAIL [SIG$sig, $what]: temporary left behind: $(temporary)"; row_failed=1; }
  rows=$((rows + 1))
  ((row_failed)) && fail=1 || echo "ok [SIG$sig]"
  cd "$work" && rm -rf "$dir"
}

# The table: each signal that ends the process by default, with what went wrong
# without a handler for it.
sig_row HUP    "the terminal hung up"
sig_row INT    "Ctrl+C on the terminal"
sig_row QUIT   "Ctrl+\\ on the terminal"
sig_row TERM   "kill's default signal"
sig_row ALRM   "an alarm() or timer left the temporary"
sig_row USR1   "a user signal left the temporary"
sig_row USR2   "a user signal left the temporary"
sig_row PIPE   "a closed pipe left the temporary"
sig_row XCPU   "a CPU time limit (ulimit -t) left the temporary"
sig_row VTALRM "a virtual timer left the temporary"
sig_row PROF   "a profiling timer left the temporary"
sig_row IO     "an I/O signal (SIGPOLL) left the temporary"
sig_row PWR    "a power failure notice left the temporary"
sig_row RTMIN  "a real-time signal left the temporary"
sig_row SEGV   "a fault left the temporary"
sig_row BUS    "a fault left the temporary"
sig_row FPE    "a fault left the temporary"
sig_row ILL    "a fault left the temporary"
sig_row ABRT   "an abort left the temporary"
sig_row SYS    "a refused system call left the temporary"

# A file size limit: SIGXFSZ used to end the run without a word and leave the
# temporary; it is a write error now, with its message and status 1.
dir=$work/XFSZ
mkdir "$dir" && cd "$dir" || exit 1
cp "$sample" in.txt
printf 'older\r\n' > o.KRT
row_failed=0
(ulimit -f 20000; exec "$bin" --input in.txt --output o --count 1000000 --quiet) > out.txt 2> err.txt
got=$?
[[ $got == 1 ]] || { echo "FAIL [SIGXFSZ]: exit status $got, want 1"; row_failed=1; }
grep -qxF "orbclone: cannot write o.KRT: File too large; no clone file written" err.txt \
  || { echo "FAIL [SIGXFSZ]: stderr is not the write error: $(head -c 300 err.txt)"; row_failed=1; }
[[ $(cat o.KRT) == $'older\r' ]] || { echo "FAIL [SIGXFSZ]: the older o.KRT was touched"; row_failed=1; }
[[ -z $(temporary) ]] || { echo "FAIL [SIGXFSZ]: temporary left behind: $(temporary)"; row_failed=1; }
rows=$((rows + 1))
((row_failed)) && fail=1 || echo "ok [SIGXFSZ]"
cd "$work"

# nohup: a hang-up ignored at the start stays ignored, and the run goes on to
# write its file (a handler installed over it used to end the run).
dir=$work/nohup
mkdir "$dir" && cd "$dir" || exit 1
cp "$sample" in.txt
row_failed=0
(trap '' HUP; exec "$bin" --input in.txt --output o --count 300000 --quiet) > out.txt 2> err.txt &
pid=$!
for ((k = 0; k < 3000; k++)); do
  [[ -n $(temporary) ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -s HUP "$pid"
wait "$pid"
got=$?
[[ $got == 0 ]] || { echo "FAIL [SIGHUP under nohup]: exit status $got, want 0"; row_failed=1; }
[[ $(tr -cd '\n' < o.KRT | wc -c) == $((1 + 4 * 300001)) ]] || { echo "FAIL [SIGHUP under nohup]: o.KRT incomplete"; row_failed=1; }
rows=$((rows + 1))
((row_failed)) && fail=1 || echo "ok [SIGHUP under nohup]"
cd "$work"

echo "$rows rows run, $skipped skipped"
[[ $fail == 0 ]] && echo "all signal rows passed"
exit $fail

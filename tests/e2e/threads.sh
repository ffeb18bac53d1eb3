#!/usr/bin/env bash
# --threads and ORBCLONE_THREADS through the real binary: the same clone file for
# every thread count, which setting wins, bad settings refused; and a signal or a
# full disk in the middle of a many-thread run: the older file kept, no temporary
# left, the process ended promptly by the signal.
#   bash threads.sh BINARY SOURCE_DIR
set -uo pipefail
bin=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/samples/67p_9.txt" in.txt
fail=0
begin() { row=$1 row_failed=0; }
bad() { echo "FAIL [$row]: $*"; fail=1 row_failed=1; }
ok() { echo "ok [$row]"; }

# Fewer clones for a sanitizer build (many times slower).
count=200000
grep -qa -e __tsan_init -e __asan_init "$bin" && count=20000
run() { "$bin" --input in.txt --output o --count "$count" --clock 07:13:42.517 --quiet "$@"; }

# ---- The same bytes for every thread count, and which setting is used ----
begin "one thread, the reference"
run --threads 1 2> err.txt || bad "status $?: $(cat err.txt)"
mv o.KRT one.KRT && ok
for t in 2 3 8 64 500; do
  begin "--threads $t"
  run --threads "$t" 2> err.txt || bad "status $?: $(cat err.txt)"
  cmp -s o.KRT one.KRT && ok || bad "clone file differs from the one-thread run"
done
begin "ORBCLONE_THREADS=4 without --threads"
ORBCLONE_THREADS=4 run 2> err.txt || bad "status $?"
cmp -s o.KRT one.KRT && ok || bad "clone file differs"
begin "--threads 1 wins over a bad ORBCLONE_THREADS"
ORBCLONE_THREADS=many run --threads 1 2> err.txt || bad "status $?: $(cat err.txt)"
cmp -s o.KRT one.KRT && ok || bad "clone file differs"
begin "default thread count"
run 2> err.txt || bad "status $?"
cmp -s o.KRT one.KRT && ok || bad "clone file differs"

# Usage errors: exit 2, one line, no file written.
rm -f o.KRT
for bad_value in 0 -1 x 10000 ''; do
  begin "--threads '$bad_value'"
  run --threads "$bad_value" 2> err.txt
  got=$?
  [[ $got == 2 ]] || bad "status $got, want 2"
  grep -qF -- "--threads must be a whole number from 1 to 9999, not '$bad_value'" err.txt || bad "stderr: $(head -c 200 err.txt)"
  [[ ! -e o.KRT ]] || bad "a clone file was written"
  ((row_failed)) || ok
done
begin "ORBCLONE_THREADS=0 without --threads"
ORBCLONE_THREADS=0 run 2> err.txt
got=$?
[[ $got == 2 ]] || bad "status $got, want 2"
grep -qF "ORBCLONE_THREADS must be a whole number from 1 to 9999, not '0'" err.txt || bad "stderr: $(cat err.txt)"
[[ ! -e o.KRT ]] || bad "a clone file was written"
((row_failed)) || ok
begin "ORBCLONE_THREADS=0 for the dialogue"
ORBCLONE_THREADS=0 setsid -w "$bin" < /dev/null > out.txt 2> err.txt
got=$?
[[ $got == 2 ]] || bad "status $got, want 2"
grep -qF "ORBCLONE_THREADS must be" err.txt || bad "stderr: $(cat err.txt)"
((row_failed)) || ok

# ---- A signal in the middle of an 8-thread run ----
. "$src/tests/e2e/lib/temporary.bash"
temporaries() { find . -maxdepth 1 -name '.o.KRT.*'; }  # a named one left behind
for sig in TERM INT HUP; do
  begin "SIG$sig during an 8-thread run"
  printf 'older\r\n' > o.KRT
  # A background job of this script starts with SIGINT ignored, and a signal
  # ignored at the start stays ignored: every signal at its default here.
  env --default-signal "$bin" --input in.txt --output o --count 20000000 --threads 8 --quiet 2> err.txt &
  pid=$!
  for ((k = 0; k < 2000; k++)); do
    [[ $(temporary_size "$pid" . o.KRT) -gt 1000000 ]] && break
    sleep 0.01
  done
  [[ $(temporary_size "$pid" . o.KRT) -gt 0 ]] || bad "no temporary seen while writing"
  kill -s "$sig" "$pid"
  # Ends promptly: polled for up to 10 s, far more than the ~100 ms it needs; a
  # thread left writing would keep it alive.
  for ((k = 0; k < 1000; k++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if kill -0 "$pid" 2>/dev/null; then
    bad "still running 10 s after SIG$sig"
    kill -9 "$pid"
  fi
  wait "$pid"
  got=$?
  want=$((128 + $(kill -l "$sig")))
  [[ $got == "$want" ]] || bad "exit status $got, want $want"
  [[ $(cat o.KRT) == $'older\r' ]] || bad "the older o.KRT was touched"
  [[ -z $(temporaries) ]] || bad "temporary left: $(temporaries)"
  ((row_failed)) || ok
done

# ---- A full disk in the middle of an 8-thread run ----
# The file size limit stands in for a full disk (no root or mount needed): with
# SIGXFSZ ignored the write fails with EFBIG.
begin "file size limit during an 8-thread run"
printf 'older\r\n' > o.KRT
( trap '' XFSZ; ulimit -f 16384; exec "$bin" --input in.txt --output o --count 5000000 --threads 8 --quiet ) 2> err.txt
got=$?
[[ $got == 1 ]] || bad "exit status $got, want 1"
grep -qF "cannot write o.KRT: File too large; no clone file written" err.txt || bad "stderr: $(cat err.txt)"
[[ $(cat o.KRT) == $'older\r' ]] || bad "the older o.KRT was touched"
[[ -z $(temporaries) ]] || bad "temporary left: $(temporaries)"
((row_failed)) || ok
# A small tmpfs, where it can be mounted (root).
begin "full tmpfs during an 8-thread run"
mkdir full
if [[ $(id -u) == 0 ]] && mount -t tmpfs -o size=4m orbclone-full full 2>/dev/null; then
  printf 'older\r\n' > full/o.KRT
  "$bin" --input in.txt --output full/o --count 5000000 --threads 8 --quiet 2> err.txt
  got=$?
  [[ $got == 1 ]] || bad "exit status $got, want 1"
  grep -qF "No space left on device" err.txt || bad "stderr: $(cat err.txt)"
  [[ $(cat full/o.KRT) == $'older\r' ]] || bad "the older full/o.KRT was touched"
  [[ -z $(find full -name '.*' -mindepth 1) ]] || bad "temporary left on the full disk"
  umount full
  ((row_failed)) || ok
else
  echo "skipped [$row]: cannot mount a tmpfs here"
fi

((fail == 0)) && echo "all thread rows passed"
exit $fail

#!/usr/bin/env bash
# Bad inputs and faults, end to end through the real binary: one table of rows,
# each with its expected exit status, its message and what must be true of the
# files afterwards. Every row starts next to an older clone file o.KRT that a
# failed run must leave untouched; after every row no temporary file may be left
# and the run's peak memory (/usr/bin/time -v) must stay under the bound.
#   bash bad_inputs.sh BINARY SOURCE_DIR
set -uo pipefail
bin=$1 src=$2
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time not installed: skipped"; exit 77; }
. "$src/tests/e2e/lib/temporary.bash"

work=$(mktemp -d)
chmod 755 "$work"  # rows run as an unprivileged user need to reach their folder
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

CLOCK=01:02:03.004
# Four clone threads in every row, whatever the machine: the memory bounds below
# are about the input, which must be streamed, and every thread adds its own
# blocks and stacks (more again under AddressSanitizer). Many threads at once are
# the subject of threads.sh.
export ORBCLONE_THREADS=4
BATCH="$bin --output o --count 5 --clock $CLOCK --quiet"
DIALOGUE="setsid -w $bin --clock $CLOCK"  # no controlling terminal: lines from stdin, plain text out
LIMIT=60                                  # seconds per run; a hang fails the row

# Peak resident memory of one run. Measured: 3.0 to 4.4 MB for every row in a
# Release build (the 80 MiB lines, the million lines and the 10 MB of random bytes
# included: the input is streamed), 9.7 to 12.3 MB with AddressSanitizer and
# UndefinedBehaviorSanitizer (shadow memory and quarantine). Either bound fails a
# run that holds a large part of its input in memory.
if grep -qa __asan_init "$bin"; then
  RSS_BOUND_KB=$((64 * 1024)) LIMIT=120
else
  RSS_BOUND_KB=$((32 * 1024))
fi

# Rows that need another user (permissions do not hold for root) run as nobody.
AS_USER=""
if [[ $(id -u) == 0 ]]; then
  command -v setpriv >/dev/null && AS_USER="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi

sample=$src/samples/eros_6.txt
mkdir ref && (cd ref && cp "$sample" in.txt && $BATCH --input in.txt 2>/dev/null) || { echo "FAIL: reference run"; exit 1; }
ref=$work/ref/o.KRT

fail=0 rows=0 skipped=0
bad() { echo "FAIL [$row_name]: $*"; row_failed=1; }
skip() { row_skip=$*; return 1; }

# ---- Inputs ----

# Deterministic pseudo-random bytes (AES-CTR of zeros with a fixed key), so that a
# failure can be repeated; /dev/urandom when openssl is missing.
random_bytes() {
  if command -v openssl >/dev/null; then
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 0 2>/dev/null
  else
    head -c "$1" /dev/urandom
  fi
}
sample_with() { cp "$sample" in.txt; }
# The number of lines the line rules find in a file (CR or CR LF ends a line, a
# lone LF is a character, Ctrl-Z ends the data, a last line needs no line end):
# the scratch file holds each of them followed by CR LF.
rule_lines() {
  local f=$1 end crs last
  end=$(LC_ALL=C grep -abo $'\x1a' "$f" | head -1 | cut -d: -f1)
  [[ -n $end ]] || end=$(stat -c %s "$f")
  ((end > 0)) || { echo 1; return; }
  crs=$(head -c "$end" "$f" | tr -cd '\r' | wc -c)
  last=$(head -c "$end" "$f" | tail -c 2 | od -An -tx1 | tr -d ' \n')
  case $last in *0d | 0d0a) echo "$crs" ;; *) echo $((crs + 1)) ;; esac
}
answers() { printf '%s\n' "$@" > answers; }  # the dialogue's three answers on stdin
# closing FDS COMMAND...: COMMAND run with the descriptors FDS ("1", "0 1 2") closed.
printf '%s\n' '#!/bin/sh' 'fds=$1; shift' 'for fd in $fds; do eval "exec $fd>&-"; done' 'exec "$@"' > "$work/closing"
chmod +x "$work/closing"
# limited KB COMMAND...: COMMAND run with at most KB kilobytes of address space.
printf '%s\n' '#!/bin/sh' 'ulimit -v "$1" || exit 99; shift' 'exec "$@"' > "$work/limited"
chmod +x "$work/limited"

mount_small_tmpfs() {  # mount_small_tmpfs DIR SIZE
  [[ $(id -u) == 0 ]] || skip "needs root to mount a small tmpfs" || return 1
  mkdir -p "$1"
  mount -t tmpfs -o "size=$2" orbclone-full "$1" 2>/dev/null || skip "cannot mount a tmpfs here" || return 1
  mounts+=("$PWD/$1")
}
need_root() { [[ $(id -u) == 0 ]] || skip "needs root to give a link to another user"; }
# A sanitizer's shadow memory takes terabytes of address space: no ulimit -v holds it.
need_plain_build() { ! grep -qa __asan_init "$bin" || skip "ulimit -v cannot hold a sanitizer build"; }
need_user() { [[ $(id -u) != 0 || -n $AS_USER ]] || skip "root without setpriv: permissions do not apply"; }

# ---- Checks ----
old_kept() { [[ $(cat "${1:-o.KRT}") == $'older\r' ]] || bad "${1:-o.KRT} was touched by a failed run"; }
same_as_ref() { cmp -s "${1:-o.KRT}" "$ref" || bad "${1:-o.KRT} differs from the clone file of the clean sample"; }
scratch_lines() {
  local got
  got=$(tr -cd '\r' < JPLDAT.TMP | wc -c)
  [[ $got == "$1" ]] || bad "JPLDAT.TMP holds $got lines, want $1"
}
records() {  # the clone file holds the header and records 0..N (N < 0: the header alone)
  local got want=$((1 + ($1 >= 0 ? 4 * ($1 + 1) : 0)))
  got=$(tr -cd '\n' < o.KRT | wc -c)
  [[ $got == "$want" ]] || bad "o.KRT has $got lines, want $want"
}
link_to() { [[ -L $1 && $(readlink "$1") == "$2" ]] || bad "$1 is no longer a link to $2"; }
regular() { [[ -f $1 && ! -L $1 ]] || bad "$1 is not a regular file"; }
no_controls() { ! LC_ALL=C grep -q '[[:cntrl:]]' err.txt || bad "a control byte reached stderr: $(head -c 300 err.txt | od -c | head -5)"; }

# One row: NAME | SETUP | COMMAND | STATUS | STDERR TEXT | CHECKS. SETUP and CHECKS
# run in the row's folder (SETUP may cd further); COMMAND runs under
# /usr/bin/time -v, with the file "answers" as stdin when SETUP wrote one.
run_row() {
  row_name=$1 row_failed=0 row_skip=""
  local setup=$2 command=$3 want=$4 text=$5 check=$6 dir
  dir=$work/row$((rows + skipped + 1))
  mkdir -p "$dir" && cd "$dir" || return
  printf 'older\r\n' > o.KRT
  eval "$setup"
  if [[ -n $row_skip ]]; then
    echo "skipped [$row_name]: $row_skip"
    skipped=$((skipped + 1))
  else
    local cmd input=/dev/null got rss left
    eval "cmd=($command)"
    [[ -e answers ]] && input=answers
    timeout -k 5 "$LIMIT" /usr/bin/time -v -o "$dir/time.txt" "${cmd[@]}" < "$input" > out.txt 2> err.txt
    got=$?
    [[ $got == "$want" ]] || bad "exit status $got, want $want; stderr: $(head -c 300 err.txt)"
    [[ -z $text ]] || grep -qF -- "$text" err.txt || bad "stderr lacks '$text': $(head -c 300 err.txt)"
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    [[ -n $rss ]] && ((rss <= RSS_BOUND_KB)) || bad "peak RSS ${rss:-?} KB, bound $RSS_BOUND_KB KB"
    left=$(find "$dir" -mindepth 1 -name '.*' 2>/dev/null)
    [[ -z $left ]] || bad "temporary left behind: $left"
    eval "$check"
    rows=$((rows + 1))
    if ((row_failed)); then fail=1; else echo "ok [$row_name] (peak ${rss} KB)"; fi
  fi
  cd "$work"
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  mounts=()
  chmod -R u+rwx "$dir" 2>/dev/null
  rm -rf "$dir"
}

# The table. Fault each row guards against, when it fails:
# - a crash, hang or unbounded memory on input the rules never expected;
# - an input byte rule broken (CR, CR LF, lone LF, NUL, Ctrl-Z, more lines than read);
# - a number rule broken by its length (exponents of thousands of digits);
# - a count read other than the dialogue's rule (nearest, halves to even, low 32 bits);
# - a failed or refused write that damages an older file or leaves a temporary;
# - a symbolic link followed where it must be replaced, or replaced where followed,
#   or another user's link followed in a shared sticky folder;
# - a FIFO that loses its data or blocks the run;
# - a write error in the scratch file that does not end the run (an endless input);
# - a byte-order mark read as data;
# - a closed standard descriptor taken by a file of the run (the echo in JPLDAT.TMP);
# - a name's control bytes (a terminal's ESC sequence) written to stderr as they are;
# - an allocation that fails ending the run with an abort (std::bad_alloc, status 134).
long_zeros=$(head -c 5000 /dev/zero | tr '\0' 0)
long_nines=$(head -c 3000 /dev/zero | tr '\0' 9)
# Extra lines in CR LF, for the streaming rows.
crlf_lines() { yes "$(printf '%b' "$1")" | head -n "$2" | sed 's/$/\r/'; }
# Lines longer than any memory bound here: line 2 is e followed by 80 MiB of
# digits (a number far beyond 1E4932: 2^127), line 3 is 16 MiB of control bytes
# without a line end (cleaned to 80 MiB of blanks in JPLDAT.TMP).
huge_lines() { printf '1\r\ne    '; head -c 83886080 /dev/zero | tr '\0' 7; printf '\r\n'; head -c 16777216 /dev/zero | tr '\0' '\001'; }

#       name                                         setup                                                                    command                               status stderr text                                       checks
run_row "empty file"                                 ': > in.txt'                                                             '$BATCH --input in.txt'               1 "is singular"                                       'old_kept; [[ $(cat JPLDAT.TMP) == $'"'\r'"' ]] || bad "JPLDAT.TMP is not one empty line"'
run_row "directory as input"                         'mkdir in.txt'                                                           '$BATCH --input in.txt'               1 "cannot read input file 'in.txt': Is a directory"   'old_kept; [[ ! -e JPLDAT.TMP ]] || bad "scratch written"'
run_row "unreadable input file"                      'need_user && sample_with && chmod 000 in.txt && chmod 777 .'            '$AS_USER $BATCH --input in.txt'      1 "cannot read input file 'in.txt': Permission denied" 'old_kept'
run_row "missing input file"                         ':'                                                                      '$BATCH --input nothere.txt'          1 "'nothere.txt': No such file or directory"          'old_kept'
run_row "10 MB of random bytes"                      'random_bytes 10485760 > in.txt'                                         '$BATCH --input in.txt'               1 "no clone file written"                             'old_kept; scratch_lines $(rule_lines in.txt)'
run_row "10 MB of random bytes, no Ctrl-Z"           'random_bytes 10485760 | tr -d "\032" > in.txt'                          '$BATCH --input in.txt'               1 "no clone file written"                             'old_kept; scratch_lines $(rule_lines in.txt)'
run_row "lines of 80 MiB, digits and control bytes"  'huge_lines > in.txt'                                                     '$bin --input in.txt --output o --count 5 --clock $CLOCK' 1 "is singular"                  'old_kept; scratch_lines 3; [[ $(stat -c %s JPLDAT.TMP) == $((3 + 5 + 83886080 + 2 + 5 * 16777216 + 2)) ]] || bad "the lines are not whole in JPLDAT.TMP"; grep -qx "e     17.0141183460E+37" out.txt || bad "e of 80 Mi digits is not 2^127: $(grep "^e " out.txt | head -c 100)"'
run_row "a million lines after the data"             '{ cat $sample; crlf_lines "\\t9.99E+99,-1" 1000000; } > in.txt'         '$BATCH --input in.txt'               0 "wrote o.KRT: 5 clones"                             'same_as_ref; scratch_lines 1000019'
run_row "NUL bytes for the TABs"                     'tr "\t" "\0" < $sample > in.txt'                                        '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'same_as_ref'
run_row "Ctrl-Z after the data, then random bytes"   '{ cat $sample; printf "\032"; random_bytes 100000; } > in.txt'          '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'same_as_ref; scratch_lines 19'
run_row "Ctrl-Z before the covariance line"          'sed "13s/^/\x1a/" $sample > in.txt'                                     '$BATCH --input in.txt'               1 "is singular"                                       'old_kept; scratch_lines 12'
run_row "CR-only line ends"                          'tr -d "\n" < $sample > in.txt'                                          '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'same_as_ref'
run_row "UTF-8 byte-order mark before the data"      '{ printf "\357\273\277"; cat $sample; } > in.txt'                   '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'same_as_ref; cmp -s JPLDAT.TMP ../ref/JPLDAT.TMP || bad "JPLDAT.TMP differs from the one without the mark"'
run_row "LF-only line ends: a single line"           'tr -d "\r" < $sample > in.txt'                                          '$BATCH --input in.txt'               1 "is singular"                                       'old_kept; scratch_lines 1'
run_row "exponents of 5000 digits (zeros)"           'sed "2,12s/\r\$/E+$long_zeros\r/" $sample > in.txt'                     '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'same_as_ref'
run_row "exponents of 3000 nines: 2^127 and 0"       'sed -e "2s/\t.*/\t1E$long_nines\r/" -e "4s/\t.*/\t1E-$long_nines\r/" $sample > in.txt' '$BATCH --input in.txt' 0 "wrote o.KRT" 'grep -q "^ 1.70141183460469232E+38 " o.KRT || bad "e is not 2^127"; sed -n 4p o.KRT | grep -q "  0  0  0.00000000000000000E+00 " || bad "q is not 0"'
run_row "echo of 2^127 switches to an exponent"      'sed "2s/\t.*/\t1E$long_nines\r/" $sample > in.txt'                      '$bin --input in.txt --output o --count 0 --clock $CLOCK' 0 "wrote o.KRT"       'grep -qx "e     17.0141183460E+37" out.txt || bad "echo of e: $(grep "^e " out.txt)"'
run_row "dialogue count 1e30: 0 clones"              'sample_with; answers in.txt o 1e30'                                     '$DIALOGUE'                           0 ""                                                  'records 0'
run_row "dialogue count -0: 0 clones"                'sample_with; answers in.txt o -0'                                       '$DIALOGUE'                           0 ""                                                  'records 0'
run_row "dialogue count &HFFFFFFFF: -1, header only" 'sample_with; answers in.txt o "&HFFFFFFFF"'                             '$DIALOGUE'                           0 ""                                                  'records -1'
run_row "dialogue count 4294967301: low 32 bits, 5"  'sample_with; answers in.txt o 4294967301'                               '$DIALOGUE'                           0 ""                                                  'same_as_ref'
run_row "dialogue count 2.5: 2, halves to even"      'sample_with; answers in.txt o 2.5'                                      '$DIALOGUE'                           0 ""                                                  'records 2'
run_row "dialogue input ends before the count"       'sample_with; answers in.txt o'                                          '$DIALOGUE'                           1 ""                                                  'old_kept; grep -q "No answer (end of input), no clone file was written" out.txt || bad "no word of the missing answer"'
run_row "dialogue input ends before the name"        'sample_with; answers in.txt'                                            '$DIALOGUE'                           1 ""                                                  'old_kept; [[ ! -e .KRT ]] || bad "the hidden .KRT was written"'
run_row "dialogue count of 3000 nines: 0 clones"     'sample_with; answers in.txt o $long_nines'                              '$DIALOGUE'                           0 ""                                                  'records 0'
run_row "output into a read-only folder"             'need_user && sample_with && mkdir ro && printf "older\r\n" > ro/o.KRT && chmod 555 ro && chmod 777 .' '$AS_USER $bin --input in.txt --output ro/o --count 5 --quiet' 1 "cannot write ro/o.KRT: Permission denied" 'old_kept ro/o.KRT'
run_row "output onto a directory"                    'sample_with; mkdir d.KRT'                                               '$bin --input in.txt --output d --count 5 --quiet' 1 "cannot write d.KRT: Is a directory"       'old_kept'
run_row "output link to /dev/full"                   'sample_with; ln -sf /dev/full o.KRT'                                    '$BATCH --input in.txt'               1 "cannot write o.KRT: No space left on device"       'link_to o.KRT /dev/full'
run_row "output link to a regular file"              'sample_with; mv o.KRT t.KRT; ln -s t.KRT o.KRT'                         '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'link_to o.KRT t.KRT; same_as_ref t.KRT'
run_row "failed run through a link to a file"        'head -13 $sample > in.txt; mv o.KRT t.KRT; ln -s t.KRT o.KRT'           '$BATCH --input in.txt'               1 "is singular"                                       'link_to o.KRT t.KRT; old_kept t.KRT'
run_row "output link to a directory"                'sample_with; mkdir d; ln -s d l.KRT'                                     '$bin --input in.txt --output l --count 5 --quiet' 1 "cannot write l.KRT: Is a directory"       'link_to l.KRT d; [[ -z $(ls d) ]] || bad "written into the directory"'
run_row "output link to a file not there yet"        'sample_with; rm o.KRT; ln -s new.KRT o.KRT'                             '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'link_to o.KRT new.KRT; same_as_ref new.KRT'
run_row "another user's link in a sticky /tmp-like folder" 'need_root && sample_with && echo victim > victim && mkdir -m 1777 shared && ln -s ../victim shared/o.KRT && chown -h 65534 shared/o.KRT' '$bin --input in.txt --output shared/o --count 5 --quiet' 1 "Permission denied: a link in a shared sticky folder, owned by another user, is not followed; no clone file written" 'link_to shared/o.KRT ../victim; [[ $(cat victim) == victim ]] || bad "the link was followed"; [[ $(stat -c %u shared/o.KRT) == 65534 ]] || bad "the link changed hands"'
run_row "output link to a FIFO with a reader"        'sample_with; mkfifo f; ln -sf f o.KRT; (timeout 30 cat f > got.KRT 2>/dev/null &)' '$BATCH --input in.txt'    0 "wrote o.KRT"                                       'link_to o.KRT f; sleep 0.2; same_as_ref got.KRT'
run_row "full disk under the clone file"             'sample_with; mount_small_tmpfs full 256k && printf "older\r\n" > full/o.KRT' '$bin --input in.txt --output full/o --count 20000 --quiet' 1 "cannot write full/o.KRT: No space left on device" 'old_kept full/o.KRT'
run_row "full disk under the scratch file"           '{ cat $sample; crlf_lines 1 100000; } > in.txt; mount_small_tmpfs full 64k && cd full && printf "older\r\n" > o.KRT && printf "old scratch\r\n" > JPLDAT.TMP' '$BATCH --input ../in.txt' 1 "cannot write JPLDAT.TMP: No space left on device" 'old_kept; [[ $(cat JPLDAT.TMP) == "old scratch"$'"'\r'"' ]] || bad "the older JPLDAT.TMP was touched"'
run_row "endless input on a full disk"               'mount_small_tmpfs full 1m && cd full && printf "older\r\n" > o.KRT' '$BATCH --input /dev/zero'         1 "cannot write JPLDAT.TMP: No space left on device"  'old_kept; [[ ! -e JPLDAT.TMP ]] || bad "a scratch file was left"'
# Batch hints: one line after the failure when the cause is plain; a warning for
# an asymmetric covariance (drawn from its upper triangle, graded with the whole).
run_row "hint: LF line ends"                         'tr -d "\r" < $sample > in.txt'                                        '$BATCH --input in.txt'               1 "orbclone: hint: the file has no CR line ends, so it is read as one line" 'old_kept'
run_row "hint: an empty file"                        ': > in.txt'                                                             '$BATCH --input in.txt'               1 "orbclone: hint: no covariance numbers were read"   'old_kept'
run_row "hint: an Inf on the diagonal"               'sed "14s/^\t[^ ]*/\tInf/" $sample > in.txt'                          '$BATCH --input in.txt'               1 "orbclone: hint: the covariance holds a value that is not finite" 'old_kept'
run_row "hint: NaN in every entry"                   '{ head -13 $sample; crlf_lines "\tNaN NaN NaN NaN NaN NaN" 6; } > in.txt' '$BATCH --input in.txt'           1 "orbclone: hint: the covariance holds a value that is not finite" 'old_kept'
run_row "warning: an asymmetric covariance"          'sed "15s/^\t[^ ]*/\t-1.286249686153528E-16/" $sample > in.txt'      '$BATCH --input in.txt'               0 "orbclone: warning: in.txt: the covariance is not symmetric beyond its digits: row e, column q holds -1.286249686153524e-16 but row q, column e holds -1.286249686153528e-16" '[[ $(grep -c . err.txt) == 2 ]] || bad "more than the warning and the written line"'
run_row "planted scratch link: replaced"             'sample_with; echo victim > victim; ln -s victim JPLDAT.TMP'             '$BATCH --input in.txt'               0 "wrote o.KRT"                                       'regular JPLDAT.TMP; [[ $(cat victim) == victim ]] || bad "written through the planted link"; same_as_ref'
run_row "planted scratch FIFO: replaced, not opened" 'sample_with; mkfifo JPLDAT.TMP'                                         'timeout 10 $BATCH --input in.txt'    0 "wrote o.KRT"                                       'regular JPLDAT.TMP; same_as_ref'
run_row "planted scratch directory"                  'sample_with; mkdir JPLDAT.TMP'                                          '$BATCH --input in.txt'               1 "cannot write JPLDAT.TMP: Is a directory"           'old_kept'
run_row "FIFO input, writer waiting"                 'sample_with; mkfifo f; (timeout 30 cat in.txt > f 2>/dev/null &); sleep 0.2' 'timeout 10 $BATCH --input f'   0 "wrote o.KRT"                                       'same_as_ref'
run_row "FIFO input, writer coming later"            'sample_with; mkfifo f; ( (sleep 0.5; timeout 30 cat in.txt > f) >/dev/null 2>&1 & )' 'timeout 10 $BATCH --input f' 0 "wrote o.KRT"                                'same_as_ref'
# Closed standard descriptors: /dev/null stands in for each, so no file of the run takes one.
run_row "stdout closed: the echo stays out of JPLDAT.TMP" 'sample_with; answers in.txt o 5'                                  '$work/closing 1 $DIALOGUE'            0 ""                                                  'same_as_ref; cmp -s JPLDAT.TMP ../ref/JPLDAT.TMP || bad "JPLDAT.TMP differs: $(stat -c %s JPLDAT.TMP) bytes"'
run_row "stdin, stdout and stderr closed: batch run"  'sample_with'                                                           '$work/closing "0 1 2" $bin --input in.txt --output o --count 5 --clock $CLOCK' 0 "" 'same_as_ref; cmp -s JPLDAT.TMP ../ref/JPLDAT.TMP || bad "JPLDAT.TMP differs: $(stat -c %s JPLDAT.TMP) bytes"'
# Names with control bytes: every message shows them as '?'.
hostile=$'nonexist\xff\e[31m.txt' hostile_in=$'in\e[31m\x7f.txt'
run_row "missing input named with an ESC sequence"    ':'                                                                     '$BATCH --input "$hostile"'           1 "cannot read input file 'nonexist"$'\xff'"?[31m.txt': No such file or directory" 'old_kept; no_controls'
run_row "singular input named with an ESC sequence"   'head -13 $sample > "$hostile_in"'                                      '$BATCH --input "$hostile_in"'        1 "the covariance matrix of in?[31m?.txt is singular" 'old_kept; no_controls'
run_row "warning for an input named with an ESC"      'sed "15s/^\t[^ ]*/\t-1.286249686153528E-16/" $sample > "$hostile_in"' '$BATCH --input "$hostile_in"'       0 "orbclone: warning: in?[31m?.txt: the covariance is not symmetric" 'no_controls'
# Memory that cannot be had (ulimit -v): one line naming what, status 1, no
# temporary, the older file kept. A run of 64 threads needs about 100 MB of
# address space (the threads' blocks and stacks), of 15 threads 40 MB; one thread
# runs in less than 10 MB.
one_line() { [[ $(grep -c . err.txt) == 1 ]] || bad "more than one line: $(head -c 300 err.txt)"; }
run_row "out of memory on 64 threads (60 MB)"        'need_plain_build && cp $src/samples/67p_9.txt in.txt' '$work/limited 60000 $bin --input in.txt --output o --count 100000 --threads 64 --quiet' 1 "orbclone: out of memory: could not allocate the memory to write o.KRT on 64 threads (fewer threads, --threads N, need less)" 'old_kept; one_line'
run_row "out of memory on 15 threads (25 MB)"        'need_plain_build && cp $src/samples/67p_9.txt in.txt' '$work/limited 25000 $bin --input in.txt --output o --count 100000 --threads 15 --quiet' 1 "orbclone: out of memory: could not allocate the memory to write o.KRT on 15 threads" 'old_kept; one_line'
run_row "one thread in the same 25 MB"               'need_plain_build && cp $src/samples/67p_9.txt in.txt' '$work/limited 25000 $bin --input in.txt --output o --count 100000 --threads 1 --quiet' 0 "wrote o.KRT: 100000 clones" ''

# ---- Signals in batch mode ----
# A signal while the clones are written ends the run by that signal (status
# 128 + signal), leaves no temporary and the older clone file as it was. SIGKILL,
# which no handler sees, too: the temporary has no name while it is written
# (once a hidden .o.KRT.XXXXXX of gigabytes stayed, which no later run removed).
for sig in HUP TERM INT KILL; do
  row_name="SIG$sig while writing" row_failed=0
  dir=$work/sig$sig
  mkdir "$dir" && cd "$dir" || continue
  cp "$sample" in.txt
  printf 'older\r\n' > o.KRT
  # As a background job of this script the run would start with SIGINT ignored
  # (and keep it so, as every program should): the signals at their defaults.
  /usr/bin/time -v -o time.txt env --default-signal "$bin" --input in.txt --output o --count 2000000 --quiet > out.txt 2> err.txt &
  timer=$!
  pid=""
  for ((k = 0; k < 1000; k++)); do
    [[ -n $pid ]] || pid=$(pgrep -P "$timer")
    [[ -n $pid && $(temporary_size "$pid" . o.KRT) -gt 0 ]] && break
    sleep 0.01
  done
  [[ -n $pid && $(temporary_size "$pid" . o.KRT) -gt 0 ]] || bad "no temporary clone file seen while writing"
  [[ -n $pid ]] && kill -s "$sig" "$pid"
  wait "$timer"
  got=$?
  want=$((128 + $(kill -l "$sig")))
  [[ $got == "$want" ]] || bad "exit status $got, want $want"
  old_kept
  [[ -z $(find . -name '.*' -mindepth 1) ]] || bad "temporary left behind: $(find . -mindepth 1 -name '.*')"
  [[ $(ls -A | tr '\n' ' ') == "JPLDAT.TMP err.txt in.txt o.KRT out.txt time.txt " ]] || bad "left in the folder: $(ls -A)"
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
  [[ -n $rss ]] && ((rss <= RSS_BOUND_KB)) || bad "peak RSS ${rss:-?} KB, bound $RSS_BOUND_KB KB"
  rows=$((rows + 1))
  if ((row_failed)); then fail=1; else echo "ok [$row_name] (peak ${rss} KB)"; fi
  cd "$work"
  rm -rf "$dir"
done

echo "$rows rows run, $skipped skipped"
[[ $fail == 0 ]] && echo "all bad-input rows passed"
exit $fail

#!/usr/bin/env bash
# The program under an address-space limit (`ulimit -v`): memory that cannot be
# had on any thread, the workers' as well as the calling thread's, ends the run
# with the out-of-memory line and status 1, never an abort (status 134,
# "terminate called ... std::bad_alloc"), and leaves no file; a run that fits
# writes what it writes without the limit. The export of a 200k-clone file under
# ulimit -v 400000 aborted in most tries before; the limits and thread counts
# below take it through failures on the workers, on the calling thread, and
# through runs that fit.
set -uo pipefail
bin=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# A sanitizer's shadow memory takes terabytes of address space: no ulimit -v holds it.
if grep -qa -e __asan_init -e __tsan_init "$bin"; then
  echo "skip: ulimit -v cannot hold a sanitizer build"
  exit 77
fi

"$bin" -i "$src/samples/67p_9.txt" -o k200 -n 200000 -c 12:00:00.000 -q 2>/dev/null || failed "the batch run"
for format in states mercury; do
  "$bin" export k200.KRT -f $format -o want.$format 2>/dev/null || failed "the export of $format without a limit"
done

written=0 refused=0
for limit in 100000 200000 400000; do
  for threads in 15 8 2 1; do
    for format in states mercury; do
      for try in 1 2; do
        rm -f got.out
        (ulimit -v $limit; exec "$bin" export k200.KRT -f $format -t $threads -o got.out) 2> err.txt
        status=$?
        case $status in
          0)
            written=$((written + 1))
            cmp -s got.out want.$format || failed "ulimit -v $limit, $threads threads, $format: other bytes";;
          1)
            refused=$((refused + 1))
            grep -qx "orbclone: out of memory: could not allocate the memory to export k200.KRT.*" err.txt ||
              failed "ulimit -v $limit, $threads threads, $format: $(head -c 300 err.txt)"
            [[ -e got.out ]] && failed "ulimit -v $limit, $threads threads, $format: a refused export left got.out"
            [[ $(wc -l < err.txt) == 1 ]] || failed "not one line: $(head -c 300 err.txt)";;
          *)
            failed "ulimit -v $limit, $threads threads, $format, try $try: status $status: $(head -c 300 err.txt)";;
        esac
      done
    done
  done
done
ls -a | grep -q '^\.got' && failed "a temporary was left behind"
echo "written $written, refused for memory $refused"
[[ $written -gt 0 ]] || failed "no limit let the export through"

# The batch run writes under a limit too, or says it could not.
(ulimit -v 60000; exec "$bin" -i "$src/samples/67p_9.txt" -o lim -n 100000 -c 12:00:00.000 -q -t 15) 2> err.txt
status=$?
[[ $status == 0 || ( $status == 1 && $(grep -c "out of memory" err.txt) == 1 ) ]] ||
  failed "the batch run under ulimit -v 60000: status $status: $(head -c 300 err.txt)"

[[ $fail == 0 ]] && echo "all address-space cases passed"
exit $fail

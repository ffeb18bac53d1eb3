#!/usr/bin/env bash
# The command line: usage errors (exit 2), failed runs (exit 1), repeatable runs.
set -uo pipefail
bin=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/samples/eros_6.txt" in.txt
fail=0

# Each row: expected status | expected text on stderr | arguments
check() {
  local want=$1 text=$2; shift 2
  "$bin" "$@" > out.txt 2> err.txt
  local got=$?
  if [[ $got != "$want" ]] || { [[ -n $text ]] && ! grep -qF -- "$text" err.txt; }; then
    echo "FAIL [$*]: status $got (want $want), stderr: $(head -c 300 err.txt)"; fail=1
  else
    echo "ok [$*]"
  fi
}
check 2 "--count must be a whole number from 0 to 2147483646, not '1e30'"        --input in.txt --output o --count 1e30
check 2 "--count must be a whole number from 0 to 2147483646, not '-0'"          --input in.txt --output o --count -0
check 2 "--count must be a whole number from 0 to 2147483646, not '&HFFFFFFFF'"  --input in.txt --output o --count '&HFFFFFFFF'
check 2 "--count must be a whole number from 0 to 2147483646, not '2147483647'"  --input in.txt --output o --count 2147483647
check 2 "--count must be a whole number from 0 to 2147483646, not ''"            --input in.txt --output o --count ''
check 2 "missing --count"             --input in.txt --output o
check 2 "missing --input"             --output o --count 3
check 2 "unrecognized option '--bogus'" --bogus
check 2 "unexpected argument 'stray'" stray
check 2 "option '--input' requires an argument" --input
check 2 "invalid clock reading '25:00:00.000'" --clock 25:00:00.000
check 2 "--quiet applies to a batch run" --quiet
check 1 "cannot read input file 'missing.txt'" --input missing.txt --output o --count 3
check 1 "cannot read input file '.': Is a directory" --input . --output o --count 3
check 1 "cannot write nofolder/o.KRT: No such file or directory" --input in.txt --output nofolder/o --count 3
check 0 "wrote o.KRT: 1 clone (clock" --input in.txt --output o --count 1 --clock 01:02:03.004 --quiet
check 0 "wrote o.KRT: 0 clones (clock" --input in.txt --output o --count 0 --clock 01:02:03.004 --quiet
check 0 "clock 01:02:03.004"          --input in.txt --output o --count 3 --clock 01:02:03.004 --quiet
[[ -s out.txt ]] && { echo "FAIL: --quiet still echoed"; fail=1; }
check 0 "" --help
grep -q -- '--count N' out.txt || { echo "FAIL: --help text"; fail=1; }
check 0 "" --version
grep -q '^orbclone [0-9]' out.txt || { echo "FAIL: --version text"; fail=1; }

# A name with a control byte would break the record lines (they begin with the
# name's first characters): a usage error, and nothing written.
check 2 "invalid output name 'a?b': it holds a control character" --input in.txt --output $'a\nb' --count 3
[[ -z $(find . -name $'a\n*') ]] || { echo "FAIL: a file was written for the name with a newline"; fail=1; }
check 2 "invalid output name" --input in.txt --output $'\x1b[2J' --count 3
# A name with nothing after its last '/' would write the hidden NAME.KRT (as root,
# -o / writes /.KRT): a usage error.
mkdir -p sub
check 2 "invalid output name '': no name before .KRT" --input in.txt --output '' --count 3
check 2 "invalid output name 'sub/': no name before .KRT" --input in.txt --output sub/ --count 3
check 2 "invalid output name '/': no name before .KRT" --input in.txt --output / --count 3
[[ ! -e .KRT && ! -e sub/.KRT ]] || { echo "FAIL: a hidden .KRT was written"; fail=1; }
# Names the file system takes are written, however close to its limit of 255
# bytes: NAME.KRT of 254 and 255 bytes (the temporary beside it is cut short).
for length in 250 251; do
  name=$(head -c $length /dev/zero | tr '\0' n)
  check 0 "wrote $name.KRT" --input in.txt --output "$name" --count 3 --quiet
  [[ -s $name.KRT ]] || { echo "FAIL: no $length-byte clone file"; fail=1; }
  [[ -z $(find . -name '.n*') ]] || { echo "FAIL: a temporary left"; fail=1; }
  rm -f "$name.KRT"
done
check 1 "File name too long" --input in.txt --output "$(head -c 252 /dev/zero | tr '\0' n)" --count 3 --quiet

# A failed write of --help or --version (a full disk) is a failure, as in GNU tools.
for args in --help --version "import --help"; do
  $bin $args > /dev/full 2> err.txt
  got=$?
  if [[ $got != 1 ]] || ! grep -qx "orbclone: write error: No space left on device" err.txt; then
    echo "FAIL [$args > /dev/full]: status $got, stderr: $(head -c 300 err.txt)"; fail=1
  else
    echo "ok [$args > /dev/full]"
  fi
done

# A failed run (singular covariance) exits 1 and leaves an older clone file alone.
head -13 in.txt > singular.txt
echo "older" > s.KRT
check 1 "is singular" --input singular.txt --output s --count 3
[[ "$(cat s.KRT)" == older ]] || { echo "FAIL: failed run touched s.KRT"; fail=1; }

# --clock repeats a run exactly; the reading reported on stderr repeats a run without it.
mkdir r1 r2 r3 r4
for d in r1 r2; do (cd $d && "$bin" --input ../in.txt --output o --count 50 --clock 07:08:09.010 -q 2>/dev/null); done
cmp -s r1/o.KRT r2/o.KRT || { echo "FAIL: --clock does not repeat the run"; fail=1; }
(cd r3 && "$bin" --input ../in.txt --output o --count 50 -q 2> err.txt)
reading=$(sed -n 's/.*(clock \(..:..:..\....\)).*/\1/p' r3/err.txt)
(cd r4 && "$bin" --input ../in.txt --output o --count 50 --clock "$reading" -q 2>/dev/null)
cmp -s r3/o.KRT r4/o.KRT || { echo "FAIL: the reported reading ($reading) does not repeat the run"; fail=1; }
cmp -s r1/o.KRT r3/o.KRT && [[ $reading != 07:08:09.010 ]] && { echo "FAIL: different readings gave the same clones"; fail=1; }
# A run seeded in a leap second (a clock that counts them: TZ=right/UTC) reports
# second 60, and that reading repeats it.
# (The library itself, not the faketime command, which refuses to start where a
# killed process left its semaphore under the same PID.)
. "$src/tests/e2e/lib/faketime.bash"
if [[ -n $FAKETIME_LIB ]]; then
  mkdir r5 r6
  (cd r5 && TZ=right/UTC LD_PRELOAD=$FAKETIME_LIB FAKETIME='@2016-12-31 23:59:60.3' \
    "$bin" --input ../in.txt --output o --count 50 -q 2> err.txt)
  reading=$(sed -n 's/.*(clock \(..:..:..\....\)).*/\1/p' r5/err.txt)
  [[ $reading == 23:59:60.* ]] || { echo "FAIL: a run in a leap second reports '$reading': $(cat r5/err.txt)"; fail=1; }
  (cd r6 && "$bin" --input ../in.txt --output o --count 50 --clock "$reading" -q 2> err.txt)
  cmp -s r5/o.KRT r6/o.KRT || { echo "FAIL: the leap second's reading ($reading) does not repeat the run: $(cat r6/err.txt)"; fail=1; }
fi
[[ $fail == 0 ]] && echo "all command-line cases passed"
exit $fail

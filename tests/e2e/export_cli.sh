#!/usr/bin/env bash
# orbclone export through the binary: the formats written to a file and to
# standard output alike, the same bytes for every thread count and under a locale
# with a decimal comma, refused clone files and usage errors with their exit
# statuses 1 and 2, and nothing left behind by a failure; an output that is the
# clone file itself refused, "-" read as standard input, a closed standard output
# refused, and no byte on standard output or a FIFO before every record is checked.
set -uo pipefail
bin=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# Each row: expected status | text expected on stderr | arguments after "export"
check() {
  local want=$1 text=$2; shift 2
  "$bin" export "$@" > out.txt 2> err.txt
  local got=$?
  if [[ $got != "$want" ]] || { [[ -n $text ]] && ! grep -qF -- "$text" err.txt; }; then
    echo "FAIL [export $*]: status $got (want $want), stderr: $(head -c 300 err.txt)"; fail=1
  else
    echo "ok [export $*]"
  fi
}

"$bin" -i "$src/samples/67p_9.txt" -o kle -n 5000 -c 11:22:33.444 -q 2>/dev/null || failed "the batch run"

# Written: exit 0, the file in place, the closing line; standard output the same bytes.
check 0 "orbclone: wrote st.csv: 5001 heliocentric states (ecliptic J2000" kle.KRT --format states --output st.csv
[[ -s out.txt ]] && failed "--output still wrote to stdout"
check 0 "orbclone: wrote standard output: 5001 heliocentric states" kle.KRT -f states
cmp -s out.txt st.csv || failed "stdout and --output differ for states"
check 0 "epoch JD 2457305.5" kle.KRT --form=elements -oel.csv
[[ $(head -1 el.csv) == "name,code,e,q,tp,node,w,i,a1,a2,a3" ]] || failed "the elements header"
[[ $(wc -l < el.csv) == 5002 ]] || failed "el.csv has $(wc -l < el.csv) lines"
check 0 "takes at most 1999 bodies besides the central one, big and small together (its NMAX = 2000 counts the central body); this file has 5001" kle.KRT -f mercury -o small.in
head -1 small.in | grep -qF ')O+_06 Small-body initial data' || failed "Mercury's first line"
grep -qx ' style (Cartesian, Asteroidal, Cometary) = Cartesian' small.in || failed "Mercury's style line"
grep -qx ') central mass (solar) = 0.999999999995026937 in param.in: K2 times it is GM 0.00029591220828411951 au^3/d^2, the states'"'"' own' small.in || failed "Mercury's central mass"
check 0 "cometary style (ecliptic J2000), epoch JD 2457305.5; central mass (solar) 0.999999999995026937 in param.in" kle.KRT -f mercury --mercury-style cometary --output-dir run
grep -qx ' style (Cartesian, Asteroidal, Cometary) = Cometary' run/small.in || failed "the cometary style line"
grep -qx ' central mass (solar) = 0.999999999995026937' run/param.in || failed "param.in's central mass"
grep -qx ' epoch (in days) = 2457305.5' run/big.in || failed "big.in's epoch"
[[ $(wc -l < run/files.in) == 10 ]] || failed "files.in"
# The cometary style refuses what that style's reading misplaces: e = 1 exactly here.
sed '7s/^ [^ ]*/ 1/' kle.KRT > par.KRT   # record 1's e
check 1 "'par.KRT': record 1 (line 6, 'kle1" par.KRT -f mercury --mercury-style cometary -o par.in
grep -qF "e is 1 exactly" err.txt || failed "the parabola's reason: $(cat err.txt)"
[[ -e par.in ]] && failed "a refused Mercury export wrote par.in"
check 0 "" par.KRT -f mercury -o par.in
# The states' switches: a time column, km, the Sun's state, said in the file.
check 0 "barycentric states (the heliocentric ones plus the Sun's state given, ecliptic J2000, GM 0.000295912208284119509997 au^3/d^2, km and km/s)" kle.KRT -f states --sun-state=-7e-3,1e-3,2e-4,-3e-6,-7e-6,1e-7 --units km --time mjd -o bary.csv
head -1 bary.csv | grep -q '^# orbclone export of kle.KRT: barycentric states' || failed "the barycentric note"
sed -n 3p bary.csv | grep -qx 'name,code,mjdtdb,x,y,z,vx,vy,vz,a1,a2,a3' || failed "the columns with the time"
# The state's covariance needs the solution's input file.
check 0 "the heliocentric state of the nominal orbit of '$src/samples/67p_9.txt' and its 9 x 9 covariance" kle.KRT -f state-covariance --input "$src/samples/67p_9.txt" -o cov.csv
[[ $(grep -vc '^#' cov.csv) == 11 ]] || failed "cov.csv has $(grep -vc '^#' cov.csv) rows"
check 2 "--format state-covariance needs --input FILE" kle.KRT -f state-covariance -o u.csv
check 0 "ICRF axes, GM 0.000295912208285591102502" kle.KRT -f states --frame equatorial --gm 2.959122082855911025e-4 -o eq.csv
cmp -s eq.csv st.csv && failed "--frame equatorial --gm changed nothing"

# --output through a descriptor of the shell's: written through it.
. "$src/tests/e2e/lib/descriptor_output.bash"
descriptor_outputs el.csv "$bin" export kle.KRT -f elements || fail=1

# The same bytes for every thread count, from ORBCLONE_THREADS too.
"$bin" export kle.KRT -f states -t 1 -o one.csv 2>/dev/null || failed "one thread"
"$bin" export kle.KRT -f states --threads 7 -o seven.csv 2>/dev/null || failed "seven threads"
ORBCLONE_THREADS=3 "$bin" export kle.KRT -f states -o three.csv 2>/dev/null || failed "ORBCLONE_THREADS=3"
cmp -s one.csv st.csv && cmp -s seven.csv st.csv && cmp -s three.csv st.csv || failed "the thread counts differ"

# A locale with a decimal comma changes no byte (the numbers never go through it).
if command -v localedef > /dev/null && localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" 2>/dev/null; then
  for format in states elements mercury; do
    "$bin" export kle.KRT -f $format -o c.$format 2>/dev/null
    LOCPATH=$work LC_ALL=de_DE.UTF-8 "$bin" export kle.KRT -f $format -o de.$format 2>/dev/null
    cmp -s c.$format de.$format || failed "$format under de_DE.UTF-8 differs"
  done
else
  echo "skip: no de_DE locale could be made (localedef)"
fi

# Refused: exit 1, one line naming the file (and the line or record), no file,
# an older file untouched, no temporary.
echo older > keep.csv
printf -- '-2457305.5 \r\n 0  0  20  0  x0      009900\r\n 1  2\r\n 1  0  0  1  2\r\n 0  0  0  .111262\r\n' > cut.KRT
check 1 "'cut.KRT' is not a clone file: line 3: not the three numbers e, i, w" cut.KRT -f states -o keep.csv
[[ $(cat keep.csv) == older ]] || failed "a refused export touched keep.csv"
[[ $(wc -l < err.txt) == 1 ]] || failed "a refusal is not one line: $(cat err.txt)"
check 1 "cannot read clone file 'nowhere.KRT': No such file or directory" nowhere.KRT -f elements -o new.csv
sed '8s/^\( [^ ]*  0  0 \) /\1-/' kle.KRT > neg.KRT   # record 1's q below 0
check 1 "'neg.KRT': record 1 (line 6, 'kle1" neg.KRT -f states -o new.csv
grep -qF "the perihelion distance must be above 0" err.txt || failed "the negative q's reason: $(cat err.txt)"
check 1 "" neg.KRT -f states
[[ -s out.txt ]] && failed "a refused export wrote to stdout"
check 1 "cannot write no/such/x.csv: No such file or directory" kle.KRT -f states -o no/such/x.csv
[[ -e new.csv ]] && failed "a refused export created new.csv"
ls -a | grep -q '^\.\(keep\|new\)\.csv' && failed "a temporary was left behind"

# A fault in the last record (record 4999, in the file's second chunk): standard
# output and a FIFO get no byte (every record is checked before the first is
# written), a file is never put in place, and the record is named.
sed '20000s/^\( [^ ]*  0  0 \) /\1-/' kle.KRT > late.KRT
check 1 "'late.KRT': record 4999 (line 19998, 'kle4999" late.KRT -f states
[[ -s out.txt ]] && failed "a fault in the last record let bytes reach stdout"
check 1 "'late.KRT': record 4999" late.KRT -f mercury -o keep.csv
[[ $(cat keep.csv) == older ]] || failed "a fault in the last record touched keep.csv"
mkfifo out.fifo
timeout 20 cat out.fifo > fifo.txt & reader=$!
check 1 "'late.KRT': record 4999" late.KRT -f states -o out.fifo
wait $reader
[[ -s fifo.txt ]] && failed "a fault in the last record let bytes into the FIFO"
timeout 20 cat out.fifo > fifo.txt & reader=$!
check 0 "wrote out.fifo: 5001 heliocentric states" kle.KRT -f states -o out.fifo
wait $reader
cmp -s fifo.txt st.csv || failed "the FIFO got other bytes"

# The output is the clone file itself, under any of its names or through standard
# output, in every format: refused before a byte is written, the file as it was.
cp kle.KRT same.KRT
ln -s same.KRT same.link
ln same.KRT same.hard
for format in states elements mercury; do
  for output in same.KRT ./same.KRT "$work/same.KRT" same.link same.hard; do
    check 1 "orbclone: cannot write $output: it is the clone file 'same.KRT' itself, which would be lost" \
      same.KRT -f $format -o $output
  done
  "$bin" export same.KRT -f $format >> same.KRT 2> err.txt
  [[ $? == 1 ]] && grep -qF "cannot write standard output: it is the clone file 'same.KRT' itself" err.txt ||
    failed "export same.KRT >> same.KRT: $(cat err.txt)"
  "$bin" export ./same.link -f $format -o /dev/stdout 1<> same.KRT 2> err.txt
  [[ $? == 1 ]] || failed "export same.link -o /dev/stdout 1<> same.KRT: $(cat err.txt)"
done
cmp -s same.KRT kle.KRT || failed "an export over its own clone file changed it"
# So is the solution's input file of --input, and a clone file under one of the
# names of --output-dir's run: nothing of the run written.
cp "$src/samples/67p_9.txt" sol.txt
check 1 "orbclone: cannot write sol.txt: it is the input file 'sol.txt' itself, which would be lost" \
  kle.KRT -f state-covariance --input sol.txt -o sol.txt
cmp -s sol.txt "$src/samples/67p_9.txt" || failed "an export over its solution's input file changed it"
mkdir same.run && cp kle.KRT same.run/big.in
check 1 "orbclone: cannot write same.run/big.in: it is the clone file 'same.run/big.in' itself" \
  same.run/big.in -f mercury --output-dir same.run
[[ $(ls -A same.run) == big.in ]] || failed "a refused --output-dir left $(ls -A same.run)"
cmp -s same.run/big.in kle.KRT || failed "an export over its own clone file in --output-dir changed it"

# "-" is standard input, a pipe or a file: the same records, named "standard input".
"$bin" export - -f states < kle.KRT > in.csv 2> err.txt || failed "export - < kle.KRT: $(cat err.txt)"
cmp -s in.csv st.csv || failed "export - < kle.KRT gave other bytes"
cat kle.KRT | "$bin" export - --format=elements -o in.el 2> err.txt || failed "cat | export -: $(cat err.txt)"
cmp -s in.el el.csv || failed "cat | export - gave other bytes"
cat kle.KRT | "$bin" export - -f mercury -o in.mercury 2>/dev/null || failed "cat | export - -f mercury"
grep -qF ") orbclone export of standard input:" in.mercury || failed "Mercury's source line for standard input"
printf 'x\n' | "$bin" export - -f states > /dev/null 2> err.txt
[[ $? == 1 ]] && grep -qxF "orbclone: standard input is not a clone file: line 1: the header is not one number" err.txt ||
  failed "a bad standard input: $(cat err.txt)"

# A standard output closed when the program started is not written to: exit 1.
"$bin" export kle.KRT -f mercury >&- 2> err.txt
[[ $? == 1 ]] && grep -qxF "orbclone: cannot write standard output: Bad file descriptor" err.txt ||
  failed "export to a closed stdout: $(cat err.txt)"
"$bin" export kle.KRT -f states -o /dev/stdout >&- 2> err.txt
[[ $? == 1 ]] && grep -qxF "orbclone: cannot write /dev/stdout: Bad file descriptor" err.txt ||
  failed "export -o /dev/stdout to a closed stdout: $(cat err.txt)"

# Usage errors: exit 2, the message and the help to read; nothing written.
check 2 "export needs --format states, elements, mercury or state-covariance" kle.KRT -o u.csv
check 2 "--format must be 'states', 'elements', 'mercury' or 'state-covariance', not 'json'" kle.KRT -f json -o u.csv
check 2 "--gm applies to --format states, mercury or state-covariance" kle.KRT -f elements --gm 3e-4 -o u.csv
check 2 "--frame applies to --format states or state-covariance" kle.KRT -f mercury --frame equatorial -o u.csv
check 2 "invalid GM '-1'" kle.KRT -f states --gm -1 -o u.csv
check 2 "Try 'orbclone export --help' for more information." --bogus
ORBCLONE_THREADS=many "$bin" export kle.KRT -f states -o u.csv 2> err.txt
[[ $? == 2 ]] && grep -qF "ORBCLONE_THREADS must be a whole number" err.txt || failed "a bad ORBCLONE_THREADS"
[[ -e u.csv ]] && failed "a usage error created u.csv"
check 0 "" --help
grep -qF "Usage: orbclone export FILE.KRT --format FORMAT" out.txt || failed "export --help text"
# grep reads the whole text: with -q it quits at the match and --help, still
# writing, could die of SIGPIPE, which pipefail reports as a failure.
"$bin" --help | grep -F "orbclone export FILE.KRT --format states|elements|mercury|state-covariance" >/dev/null || failed "--help names export"

[[ $fail == 0 ]] && echo "all export cases passed"
exit $fail

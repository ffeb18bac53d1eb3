#!/usr/bin/env bash
# orbclone import through the binary: a written file that a batch run takes, a
# refused answer, the other sources (OrbFit files, mpc_orb.json, --object), usage
# errors, and the exit statuses 0, 1 and 2.
set -uo pipefail
bin=$1 src=$2
data=$src/tests/data/sbdb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
failed() { echo "FAIL: $*"; fail=1; }

# Each row: expected status | text expected on stderr | arguments after "import"
check() {
  local want=$1 text=$2; shift 2
  "$bin" import "$@" > out.txt 2> err.txt
  local got=$?
  if [[ $got != "$want" ]] || { [[ -n $text ]] && ! grep -qF -- "$text" err.txt; }; then
    echo "FAIL [import $*]: status $got (want $want), stderr: $(head -c 300 err.txt)"; fail=1
  else
    echo "ok [import $*]"
  fi
}

# Written: exit 0, the file in place, a closing line naming it.
check 0 "orbclone: wrote eros.txt: 6 parameters (e q tp node peri i)" "$data/433_phys.json" --output eros.txt
[[ -s out.txt ]] && failed "--output still wrote to stdout"
[[ -s eros.txt ]] || failed "no eros.txt"
# Standard input and output give the same bytes; -oFILE and abbreviations work.
"$bin" import - < "$data/433_phys.json" > stdout.txt 2>/dev/null || failed "import from stdin"
cmp -s stdout.txt eros.txt || failed "stdin/stdout bytes differ from --output's"
"$bin" import --out=short.txt "$data/433_phys.json" 2>/dev/null && "$bin" import -oshorter.txt "$data/433_phys.json" 2>/dev/null \
  || failed "--out= or -oFILE"
cmp -s short.txt eros.txt && cmp -s shorter.txt eros.txt || failed "--out=/-oFILE bytes differ"
# --output /dev/stdout on a pipe is written straight through, as standard tools
# write it (it once failed: "No such file or directory").
"$bin" import "$data/433_phys.json" --output /dev/stdout 2> err.txt | cat > piped.txt
[[ ${PIPESTATUS[0]} == 0 ]] || failed "--output /dev/stdout on a pipe: $(cat err.txt)"
cmp -s piped.txt eros.txt || failed "--output /dev/stdout on a pipe: other bytes"
# --output through any other descriptor of the shell's: written through it.
. "$src/tests/e2e/lib/descriptor_output.bash"
descriptor_outputs eros.txt "$bin" import "$data/433_phys.json" || fail=1
# A standard output closed when the program started is not written to (it holds
# /dev/null): exit 1, as for -o /dev/stdout then.
"$bin" import "$data/433_phys.json" >&- 2> err.txt
[[ $? == 1 ]] && grep -qxF "orbclone: cannot write to standard output: Bad file descriptor" err.txt ||
  failed "import to a closed stdout: $(cat err.txt)"
"$bin" import "$data/433_phys.json" -o /dev/stdout >&- 2> err.txt
[[ $? == 1 ]] && grep -qF "cannot write /dev/stdout: Bad file descriptor" err.txt ||
  failed "import -o /dev/stdout to a closed stdout: $(cat err.txt)"
# The written file is an input file: a batch run takes it and draws the same
# clones as from the hand-made input of the same answer (same values, same order).
cp "$data/eros_6.txt" hand.txt
(mkdir a && cd a && "$bin" -i ../eros.txt -o ero -n 50 -c 10:20:30.040 -q 2>/dev/null) || failed "batch run of the import's file"
(mkdir b && cd b && "$bin" -i ../hand.txt -o ero -n 50 -c 10:20:30.040 -q 2>/dev/null) || failed "batch run of the hand-made file"
cmp -s a/ero.KRT b/ero.KRT || failed "the imported file gives other clones than the hand-made one"

# Refused: exit 1, one line saying why, no file, an older file untouched.
echo older > c.txt
check 1 "a set the input file cannot vary" "$data/C_2022_E3_phys.json" --output c.txt
[[ $(cat c.txt) == older ]] || failed "a refused import touched c.txt"
[[ $(wc -l < err.txt) == 1 ]] || failed "a refusal is not one line: $(cat err.txt)"
check 1 'the database said: "specified object was not found"' "$data/missing.json" --output m.txt
[[ -e m.txt ]] && failed "a refused import created m.txt"
check 1 "cannot read nowhere.json: No such file or directory" nowhere.json
ls -a | grep -q '^\.[cm]\.txt\.' && failed "a temporary was left behind"
# The answer itself as the output, by its name, through a link either way, as a
# hard link, or as standard input: refused, the answer kept (it was once
# replaced by the input file made from it, status 0).
cp "$data/433_phys.json" own.json
ln -s own.json link.json
ln own.json hard.json
check 1 "cannot write own.json: it is the answer file own.json itself, which would be lost" own.json --output own.json
check 1 "cannot write own.json: it is the answer file link.json itself" link.json --output own.json
check 1 "cannot write link.json: it is the answer file own.json itself" own.json --output link.json
check 1 "cannot write hard.json: it is the answer file own.json itself" own.json --output hard.json
"$bin" import - --output own.json < own.json 2> err.txt
[[ $? == 1 ]] && grep -qF "cannot write own.json: it is the answer file standard input itself" err.txt \
  || failed "the answer on standard input written over: $(cat err.txt)"
cmp -s own.json "$data/433_phys.json" || failed "the answer was overwritten"
[[ -L link.json ]] || failed "link.json is no longer a link"

# An answer whose reading runs out of memory (ulimit -v; a sanitizer build's
# shadow memory is beyond any limit): one line, status 1, no file. Once the
# DOM's destructor allocated and the import ended with std::terminate.
if ! grep -qa __asan_init "$bin"; then
  { head -c -1 "$data/433_phys.json"; printf ',"pad":['; yes '1.5,' | head -n 400000 | tr -d '\n'; printf '1.5]}'; } > padded.json
  (ulimit -v 30000 && exec "$bin" import padded.json --output padded.txt) 2> err.txt
  got=$?
  [[ $got == 1 ]] && [[ $(cat err.txt) == "orbclone: padded.json: out of memory: could not allocate the memory to read the answer" ]] \
    || failed "an import out of memory: status $got, stderr: $(head -c 300 err.txt)"
  [[ -e padded.txt ]] && failed "an import out of memory wrote padded.txt"
  "$bin" import padded.json --output padded.txt 2>/dev/null || failed "the padded answer is refused with memory enough"
fi

# The other sources: OrbFit element files and mpc_orb.json, converted; their
# file runs; an empty answer (an unknown object), several objects, --object.
providers=$src/tests/data/providers
check 0 "orbclone: wrote apophis.txt: 7 parameters (e q tp node peri i A2), epoch JD 2461000.5" \
  "$providers/99942.ke1" --output apophis.txt
(mkdir p && cd p && "$bin" -i ../apophis.txt -o apo -n 20 -c 01:02:03.004 -q 2>/dev/null) || failed "batch run of an OEF import"
check 0 "orbclone: wrote aten.txt: 6 parameters (e q tp node peri i), epoch JD 2459800.5" \
  "$providers/2062_mpcorb_v07.json" --output aten.txt
check 0 "EQU elements converted" "$providers/synthetic_equ6.eq1" --output equ.txt
: > empty.ke1
check 1 "the answer is empty: this is what the servers send for an object they do not know" empty.ke1 --output e.txt
[[ -e e.txt ]] && failed "an empty answer created e.txt"
check 1 "the file holds 2 objects (C2099A1, C2099B2): choose one with --object NAME" "$providers/synthetic_com.oef"
check 0 "orbclone: wrote c2.txt: 6 parameters" "$providers/synthetic_com.oef" --object "C/2099 B2" --output c2.txt
grep -q "^C2099B2, OrbFit element file (OEF 2.0) COM" c2.txt || failed "--object took another object than C2099B2"
check 1 "the file holds no object 2099 ZZ9" "$providers/2024YR4.ke1" --object "2099 ZZ9"

# Usage errors: exit 2, the message and the help to read; nothing written.
check 2 "import needs the answer file" --output x.txt
check 2 "unrecognized option '--bogus'" --bogus "$data/433_phys.json"
check 2 "option '--output' requires an argument" "$data/433_phys.json" --output
check 2 "import takes one answer file" "$data/433_phys.json" "$data/1P_phys.json"
check 2 "Try 'orbclone import --help' for more information." --bogus
[[ -e x.txt ]] && failed "a usage error created x.txt"
check 0 "" --help
grep -qF "Usage: orbclone import ANSWER [--output FILE] [--object NAME]" out.txt || failed "import --help text"

[[ $fail == 0 ]] && echo "all import cases passed"
exit $fail

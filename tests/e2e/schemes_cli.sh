#!/usr/bin/env bash
# The sampling schemes through the real binary: --method sigma and lov write their
# files with the exit status and words of a batch run (no clock), refuse what does
# not fit the input once it is read (exit 2, nothing written), give the same bytes
# for every thread count; --method random is the program as it was.
#   bash schemes_cli.sh BINARY SOURCE_DIR
set -uo pipefail
bin=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/samples/eros_6.txt" in.txt
cp "$src/samples/67p_9.txt" p9.txt
fail=0

# Each row: expected status | expected text on stderr | arguments
check() {
  local want=$1 text=$2; shift 2
  "$bin" "$@" > out.txt 2> err.txt
  local got=$?
  if [[ $got != "$want" ]] || { [[ -n $text ]] && ! grep -qF -- "$text" err.txt; }; then
    echo "FAIL [$*]: status $got (want $want), stderr: $(head -c 400 err.txt)"; fail=1
  else
    echo "ok [$*]"
  fi
}
nothing_new() {  # the older files are as they were
  [[ $(cat o.KRT) == older && $(cat o.WTS) == older ]] || { echo "FAIL: $1 replaced an older file"; fail=1; }
  [[ -z $(find . -name '.o.*') ]] || { echo "FAIL: $1 left a temporary"; fail=1; }
}

# ---- Refused once the input is read: the echo has been printed, nothing written ----
echo older > o.KRT; echo older > o.WTS
check 2 "--count 5 does not fit --method sigma: in.txt varies n = 6 parameters, so its sigma points are 2n = 12" \
  --input in.txt --output o --method sigma --count 5
grep -q "Try 'orbclone --help'" err.txt || { echo "FAIL: no help line after the usage error"; fail=1; }
[[ -s out.txt ]] || { echo "FAIL: the echo was not printed before the refusal"; fail=1; }
nothing_new "--count 5"
check 2 "greater than 0; with this alpha and kappa the points would not exist" \
  --input in.txt --output o --method sigma --kappa -6 --quiet
nothing_new "--kappa -6"
check 2 "--clock has no effect with --method sigma" --input in.txt --output o --method sigma --clock 12:00:00.000
check 2 "--lov-sigma belongs to --method lov, not --method sigma" --input in.txt --output o -m sigma --lov-sigma 2
nothing_new "the command line's refusals"

# ---- Written: the words name no clock ----
check 0 "wrote o.KRT: 12 clones (sigma points; weights in o.WTS)" --input in.txt --output o --method sigma --quiet
grep -q clock err.txt && { echo "FAIL: a deterministic run names a clock"; fail=1; }
[[ $(wc -l < o.WTS) == 13 ]] || { echo "FAIL: o.WTS has $(wc -l < o.WTS) lines, not 13"; fail=1; }
number='-?[0-9]\.[0-9]{20}e[-+][0-9]{2,4}'
grep -Eqv "^[0-9]+ $number $number"$'\r$' o.WTS && { echo "FAIL: a line of o.WTS is not 'index mean cov' CR LF"; fail=1; }
[[ $(head -1 o.WTS) == $'0 0.00000000000000000000e+00 2.00000000000000000000e+00\r' ]] || {
  echo "FAIL: record 0's weights: $(head -1 o.WTS)"; fail=1; }
check 0 "wrote o.KRT: 12 clones (sigma points" --input in.txt --output o --method sigma --count 12 --quiet
check 0 "wrote o.KRT: 7 clones (line of variations)" --input in.txt --output o --method lov --count 7 --quiet
grep -q clock err.txt && { echo "FAIL: a deterministic run names a clock"; fail=1; }
[[ $(wc -l < o.KRT) == $((1 + 4 * 8)) ]] || { echo "FAIL: o.KRT has $(wc -l < o.KRT) lines"; fail=1; }

# ---- The weights file cannot be written: no clone file either ----
echo older > w.KRT; mkdir w.WTS
check 1 "cannot write w.WTS: Is a directory; no clone file written" --input in.txt --output w --method sigma -q
[[ $(cat w.KRT) == older ]] || { echo "FAIL: the clone file was replaced without its weights"; fail=1; }

# ---- The same bytes for every thread count; and again ----
for scheme in "--method sigma --alpha 1e-3 --kappa -6" \
              "--method lov --count 3000 --lov-spacing probability --lov-scaling none"; do
  row_failed=0
  for t in 1 3 8; do
    # shellcheck disable=SC2086
    "$bin" --input p9.txt --output t $scheme --threads "$t" --quiet 2> err.txt || {
      echo "FAIL [$scheme --threads $t]: $(cat err.txt)"; row_failed=1; }
    mv t.KRT "t$t.KRT" 2> /dev/null
    [[ ! -e t.WTS ]] || mv t.WTS "t$t.WTS"
  done
  for t in 3 8; do
    cmp -s t1.KRT "t$t.KRT" || { echo "FAIL [$scheme]: the clone file of $t threads differs"; row_failed=1; }
    [[ ! -e t1.WTS ]] || cmp -s t1.WTS "t$t.WTS" || {
      echo "FAIL [$scheme]: the weights of $t threads differ"; row_failed=1; }
  done
  ((row_failed)) && fail=1 || echo "ok [$scheme: 1, 3, 8 threads]"
  rm -f t*.KRT t*.WTS
done

# ---- Runs at once to one name: one run's whole pair, every run written ----
# Six runs at a time, two --alpha values, one --output: the pair left is one of the
# two whole pairs (never one run's clone file beside another's weights), and no run
# fails for another's rename.
alphas=(1 0.5)
for a in "${alphas[@]}"; do
  "$bin" -i in.txt -o c -m sigma --alpha $a -q --threads 1 2> /dev/null && mv c.KRT "c$a.KRT" && mv c.WTS "c$a.WTS"
done
pairs="$(cat c1.KRT c1.WTS | md5sum) $(cat c0.5.KRT c0.5.WTS | md5sum)"
mismatched=0 failed_runs=0
for ((round = 0; round < 150; round++)); do
  pids=()
  for j in 0 1 2 3 4 5; do
    "$bin" -i in.txt -o c -m sigma --alpha "${alphas[j % 2]}" -q --threads 1 2>> concurrent.txt &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || ((failed_runs++)); done
  [[ $pairs == *"$(cat c.KRT c.WTS | md5sum)"* ]] || ((mismatched++))
done
if ((mismatched || failed_runs)) || [[ -n $(find . -name '.c.*') ]]; then
  echo "FAIL: concurrent runs: $mismatched of 150 rounds left a mismatched pair, $failed_runs runs failed" \
       "($(sort -u concurrent.txt | grep -v wrote | head -3)), left: $(find . -name '.c.*')"; fail=1
else
  echo "ok [six sigma runs at once to one name, 150 rounds]"
fi

# ---- A clone file without weights: an older run's NAME.WTS goes, and the run says so ----
for scheme in "-n 12" "-m lov -n 12"; do
  # shellcheck disable=SC2086
  "$bin" -i in.txt -o s -m sigma -q 2> /dev/null
  # shellcheck disable=SC2086
  check 0 "orbclone: note: removed s.WTS, an older run's weights, which do not belong to the new s.KRT" \
    -i in.txt -o s $scheme -q
  [[ -e s.WTS ]] && { echo "FAIL [$scheme after sigma]: the older weights are still there"; fail=1; }
  [[ $(head -1 err.txt) == "orbclone: note: "* && $(sed -n 2p err.txt) == "orbclone: wrote s.KRT: 12 clones"* ]] || {
    echo "FAIL [$scheme after sigma]: not the note, then the written line: $(cat err.txt)"; fail=1; }
done
"$bin" -i in.txt -o s -n 12 -q 2> err.txt
grep -q note err.txt && { echo "FAIL: a note with no weights file: $(cat err.txt)"; fail=1; }
# A link to the weights is not removed: no clone file is written beside it.
"$bin" -i in.txt -o s -m sigma -q 2> /dev/null && mv s.WTS kept.WTS && ln -s kept.WTS s.WTS && cp s.KRT sigma.KRT
check 1 "orbclone: cannot remove s.WTS, an older run's weights that would not belong to the new s.KRT: a symbolic link to a file (only a file itself is removed); no clone file written" \
  -i in.txt -o s -n 12 -q
cmp -s s.KRT sigma.KRT && [[ -L s.WTS && $(wc -l < kept.WTS) == 13 ]] || {
  echo "FAIL: the refused run changed the older pair"; fail=1; }
rm -f s.WTS
# Random and sigma runs at once to one name: either the sigma pair or the random
# clone file alone, never the random clones beside the sigma points' weights.
"$bin" -i in.txt -o x -m sigma -q 2> /dev/null && sigma_pair=$(cat x.KRT x.WTS | md5sum)
"$bin" -i in.txt -o x -n 12 -c 01:02:03.456 -q 2> /dev/null && random_krt=$(md5sum < x.KRT)
mismatched=0 failed_runs=0
for ((round = 0; round < 60; round++)); do
  pids=()
  for j in 0 1 2 3; do
    if ((j % 2)); then
      "$bin" -i in.txt -o x -n 12 -c 01:02:03.456 -q --threads 1 2>> mixed.txt &
    else
      "$bin" -i in.txt -o x -m sigma -q --threads 1 2>> mixed.txt &
    fi
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || ((failed_runs++)); done
  if [[ -e x.WTS ]]; then
    [[ $(cat x.KRT x.WTS | md5sum) == "$sigma_pair" ]] || ((mismatched++))
  else
    [[ $(md5sum < x.KRT) == "$random_krt" ]] || ((mismatched++))
  fi
done
if ((mismatched || failed_runs)) || [[ -n $(find . -name '.x.*') ]]; then
  echo "FAIL: random and sigma runs at once: $mismatched of 60 rounds left a mismatched pair, $failed_runs runs" \
       "failed ($(sort -u mixed.txt | grep -v 'wrote\|note' | head -3)), left: $(find . -name '.x.*')"; fail=1
else
  echo "ok [random and sigma runs at once to one name, 60 rounds]"
fi

# ---- --method random is the program as it was ----
"$bin" -i p9.txt -o r -n 3000 -c 07:13:42.517 -q 2> /dev/null && mv r.KRT before.KRT
"$bin" -i p9.txt -o r -n 3000 -c 07:13:42.517 -q --method random 2> err.txt
grep -q "wrote r.KRT: 3000 clones (clock 07:13:42.517)" err.txt || { echo "FAIL: random run's words: $(cat err.txt)"; fail=1; }
cmp -s before.KRT r.KRT || { echo "FAIL: --method random changed the clone file"; fail=1; }
[[ -e r.WTS ]] && { echo "FAIL: a random run wrote weights"; fail=1; }

exit $fail

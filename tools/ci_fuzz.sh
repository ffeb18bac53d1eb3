#!/usr/bin/env bash
# CI: builds the libFuzzer targets (preset "fuzz": clang, build/fuzz,
# -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all) and runs each
# for FUZZ_SECONDS from a copy of its seed corpus fuzz/corpus/<name>, up to
# FUZZ_JOBS (default: the number of cores) at a time. FUZZ_SECONDS defaults to 60,
# or less where the targets take several rounds of the jobs, so that fuzzing
# takes about two minutes whatever the cores (30 s each on two cores). Fails on any crash,
# leak, timeout, memory blow-up or sanitizer report; the input that caused it is
# kept as build/fuzz/artifacts/<name>-crash-... (add it to the seed corpus and
# write a regression test). The seed corpus is run first, so every input put
# there is a regression that is checked on every run; sbdb_answer (every source of
# the import) also starts from the saved answers tests/data/sbdb/*.json and the
# provider files of tests/data/providers.
#   bash tools/ci_fuzz.sh [name...]      (names: parse_number read_number_field
#                                         input_file picture_format screen sbdb_answer
#                                         clone_file_reader)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test

jobs=${FUZZ_JOBS:-$(nproc)}
((jobs >= 1)) || jobs=1
all=(parse_number read_number_field input_file picture_format screen sbdb_answer clone_file_reader)
(($#)) && names=("$@") || names=("${all[@]}")
rounds=$(((${#names[@]} + jobs - 1) / jobs))
default_seconds=$((120 / rounds))
((default_seconds > 60)) && default_seconds=60
((default_seconds < 20)) && default_seconds=20
seconds=${FUZZ_SECONDS:-$default_seconds}
echo "fuzz: ${#names[@]} targets, $jobs at a time, $seconds s each"

start=$SECONDS
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
echo "fuzz: built in $((SECONDS - start)) s"

work=$(mktemp -d)
scratch=$(mktemp -d "${FUZZ_TMP:-/dev/shm}/orbclone-fuzz.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$scratch"' EXIT
artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export TMPDIR=$scratch  # the input-stage target makes a folder per run here

run_one() {
  local name=$1 max_len=4096
  [[ $name == input_file ]] && max_len=16384
  [[ $name == sbdb_answer ]] && max_len=32768  # the saved answers are 2 to 12 kB
  mkdir -p "$work/corpus/$name"
  cp fuzz/corpus/"$name"/* "$work/corpus/$name/"
  [[ $name == sbdb_answer ]] && cp tests/data/sbdb/*.json tests/data/providers/*.{ke1,eq0,eq1,oef,json} "$work/corpus/$name/"
  build/fuzz/fuzz/fuzz_"$name" "$work/corpus/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" > "$work/$name.log" 2>&1
}

declare -A pids
for name in "${names[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$name" &
  pids[$name]=$!
done
status=0
for name in "${names[@]}"; do
  if wait "${pids[$name]}"; then
    echo "fuzz_$name: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$name: FAILED"
    { grep -E -A40 'ERROR|property violated|runtime error|Test unit written' "$work/$name.log" || tail -20 "$work/$name.log"; } | head -80 || true
    status=1
  fi
done
echo "fuzz: done in $((SECONDS - start)) s, status $status"
exit $status

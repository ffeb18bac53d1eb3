#!/usr/bin/env bash
# CI: the tests that run threads (the clone pipeline and the batch runs through
# it, the conversion driver, the block runners and the export) under
# ThreadSanitizer (preset "tsan": build/tsan, -fsanitize=thread). The
# pipeline's tests use fewer clones under the sanitizer.
# Any report fails: every report ends its process (so its test fails) and is also
# written to a log folder, which must be empty at the end.
#   bash tools/ci_tsan.sh [extra ctest arguments]
# ORBCLONE_TSAN_TESTS: a ctest -R regex of the tests to run (default below).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test

logs=$(mktemp -d)
chmod 1777 "$logs"
trap 'rm -rf "$logs"' EXIT
# die_after_fork=0: the signal and full-disk tests start the pipeline's threads in
# a forked child (the parent has no thread of its own then).
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:die_after_fork=0:log_path=$logs/tsan"

start=$SECONDS
bash tools/moved_cache.sh build/tsan
cmake --preset tsan >/dev/null
# Only what the tests below run: the program and the two test programs that hold
# them (a small machine builds the rest twice already, in the other presets).
cmake --build --preset tsan --target orbclone test_run test_stats
echo "tsan: built in $((SECONDS - start)) s"

status=0
ctest --preset tsan -R "${ORBCLONE_TSAN_TESTS:-ClonePipeline|RunStages|CloneFileLoad|CloneCheck|ParallelBlocks|ExportCommand|CloneFileBytes|PolarPairs|RecordStep|ConvertTo|e2e.threads}" "$@" || status=1

reports=$(find "$logs" -type f | sort)
if [[ -n $reports ]]; then
  echo "ThreadSanitizer reports:"
  for f in $reports; do echo "--- $f"; head -c 20000 "$f"; done
  status=1
fi
echo "tsan: done in $((SECONDS - start)) s, status $status"
exit $status

#!/usr/bin/env bash
# CI: the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (preset "sanitize": build/sanitize, -fsanitize=address,undefined
# -fno-sanitize-recover=all). Any sanitizer report fails: every report aborts its
# process (so its test fails) and is also written to a log folder, which must be
# empty at the end (a report from a process whose status a test did not look at
# still counts). Leaks are reported at exit. The build has line tables only (-g1):
# a report's stack needs no more, and full debug information made the build about
# a quarter slower (588 s against 455 s on two cores).
#   bash tools/ci_sanitize.sh [extra ctest arguments]
# ORBCLONE_SANITIZE_EXCLUDE: a ctest -E regex of tests to leave out (default: none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test

logs=$(mktemp -d)
chmod 1777 "$logs"  # rows run as another user write their reports here too
trap 'rm -rf "$logs"' EXIT
# verify_asan_link_order=0: the end-to-end tests preload libfaketime before the
# sanitizer runtime. detect_stack_use_after_return costs little at this size.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:verify_asan_link_order=0:log_path=$logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$logs/ubsan"
export LSAN_OPTIONS="log_path=$logs/lsan"

start=$SECONDS
bash tools/moved_cache.sh build/sanitize
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
echo "sanitize: built in $((SECONDS - start)) s"

status=0
args=(--preset sanitize)
[[ -n ${ORBCLONE_SANITIZE_EXCLUDE:-} ]] && args+=(-E "$ORBCLONE_SANITIZE_EXCLUDE")
ctest "${args[@]}" "$@" || status=1

reports=$(find "$logs" -type f | sort)
if [[ -n $reports ]]; then
  echo "sanitizer reports:"
  for f in $reports; do echo "--- $f"; head -c 20000 "$f"; done
  status=1
fi
echo "sanitize: done in $((SECONDS - start)) s, status $status"
exit $status

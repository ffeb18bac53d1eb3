#!/usr/bin/env bash
# tools/run.sh on a small checkout of its own (the real script, a stand-in for
# deps.sh, the real CMakePresets.json, and a CMake project whose targets orbclone
# and orbclone_python are a small C program and a folder): it makes
# .venv and runs the program; after the checkout is moved it configures the build
# folder there again and makes its .venv again (CMake once refused the moved
# cache, and .venv's activate named the old place); a .venv that is a link to
# nothing stops it with what to do, the link untouched (venv once failed with
# "File exists").
#   bash run_command.sh BINARY SOURCE_DIR
set -uo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
failed() { echo "FAIL: $*"; fail=1; }
command -v cmake > /dev/null && command -v ninja > /dev/null && command -v cc > /dev/null &&
  [[ -x /usr/bin/python3 ]] || { echo "skip: the run command needs cmake, ninja, cc and /usr/bin/python3"; exit 77; }

first=$work/first
mkdir -p "$first/tools" "$first/samples"
cp "$src/tools/run.sh" "$src/tools/moved_cache.sh" "$first/tools/"
printf '#!/usr/bin/env bash\nexit 0  # every package is there\n' > "$first/tools/deps.sh"
cp "$src/CMakePresets.json" "$first/"
cat > "$first/program.c" <<'C'
#include <stdio.h>
#include <unistd.h>
int main(int argc, char** argv) {
  char here[4096];
  printf("program in %s:", getcwd(here, sizeof here) ? here : "?");
  for (int i = 1; i < argc; ++i) printf(" %s", argv[i]);
  printf("\n");
  return 0;
}
C
cat > "$first/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(stand_in C)
add_executable(orbclone program.c)
add_custom_target(orbclone_python ALL COMMAND ${CMAKE_COMMAND} -E make_directory python)
CMAKE

# run OUT ERR CHECKOUT ARGS...: tools/run.sh of that checkout, no terminal.
run() {
  local out=$1 err=$2 checkout=$3; shift 3
  CMAKE_BUILD_PARALLEL_LEVEL=2 bash "$checkout/tools/run.sh" "$@" > "$out" 2> "$err" < /dev/null
}

run out.txt err.txt "$first" --version || failed "the first run: $(tail -5 err.txt)"
grep -q "made .venv" err.txt || failed "the first run made no .venv: $(tail -3 err.txt)"
grep -qx "program in $first/samples: --version" out.txt || failed "the first run's program: $(cat out.txt)"

# ---- The checkout moved ----
moved=$work/moved
mv "$first" "$moved"
run out.txt err.txt "$moved" --version || failed "the run after the move: $(tail -5 err.txt)"
grep -qF "build/release was configured for $first: configuring it here again" err.txt ||
  failed "no word of the moved cache: $(tail -3 err.txt)"
grep -qF "run: .venv was made for $first/.venv: making it again here" err.txt ||
  failed "no word of the moved .venv: $(tail -3 err.txt)"
grep -qx "program in $moved/samples: --version" out.txt || failed "the moved run's program: $(cat out.txt)"
grep -q "^VIRTUAL_ENV=.*$moved/.venv" "$moved/.venv/bin/activate" || failed ".venv's activate names the old place"
site=$("$moved/.venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
[[ $(cat "$site/orbclone-build.pth") == "$moved/build/release/python" ]] || failed "the .pth names $(cat "$site/orbclone-build.pth")"
[[ $("$moved/.venv/bin/orbclone" x) == "program in $PWD: x" ]] || failed ".venv/bin/orbclone is not the program"
# And again: nothing more to say.
run out.txt err.txt "$moved" --version || failed "the second run after the move: $(tail -5 err.txt)"
grep -q "configured for\|made for" err.txt && failed "a run in place said: $(cat err.txt)"

# ---- .venv a link to nothing ----
rm -rf "$moved/.venv"
ln -s "$work/gone" "$moved/.venv"
run out.txt err.txt "$moved" --version
status=$?
[[ $status == 1 ]] || failed "with .venv a link to nothing: status $status"
grep -qF "run: .venv is a link to '$work/gone', which does not exist: remove the link (rm .venv)" err.txt ||
  failed "with .venv a link to nothing: $(cat err.txt)"
[[ -L $moved/.venv && ! -e $work/gone ]] || failed "the link or its target was changed"

((fail)) || echo "ok: run.sh made .venv, followed a moved checkout, and named a dangling .venv"
exit $fail

#!/usr/bin/env bash
# Installs the Debian packages that are missing, from one of two lists:
#   bash tools/deps.sh run    what building and running the program needs: the
#                             compiler, CMake, Ninja, the libraries the program links
#                             and the Python package's build packages
#   bash tools/deps.sh test   that and what the tests, the sanitizer and fuzz
#                             builds and the benchmarks add (the default)
# The one place where the packages are named: tools/run.sh asks for "run",
# tools/test.sh, tools/ci_sanitize.sh and tools/ci_fuzz.sh for "test".
set -euo pipefail

run_packages=(
  cmake ninja-build g++
  nlohmann-json3-dev                                     # the import
  pybind11-dev python3-pybind11 python3-numpy python3-dev  # the Python package
)
test_packages=(
  googletest libgtest-dev libbenchmark-dev
  tmux faketime time                                      # the end-to-end tests, bench/clones.sh
  locales                                                 # the comma locales the tests make (localedef)
  clang libclang-rt-14-dev                                # the fuzz build
  python3-pytest python3-scipy python3-matplotlib         # the Python package's tests
)

case ${1:-test} in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: bash tools/deps.sh [run|test]" >&2; exit 2 ;;
esac

need=()
for pkg in "${wanted[@]}"; do
  # Installed means "install ok installed": a package removed with its
  # configuration files left is still known to dpkg, but is not there.
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null) == ii* ]] || need+=("$pkg")
done
((${#need[@]})) || exit 0
echo "deps: installing ${need[*]}" >&2
sudo=""
[[ $(id -u) == 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
$sudo apt-get install -y -qq "${need[@]}" </dev/null

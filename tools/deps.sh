#!/usr/bin/env bash
# Installs the Debian packages that are missing, from one of two lists:
#   bash tools/deps.sh run    what building and running the program and the Python
#                             package need: the compiler, CMake, Ninja, the libraries
#                             the program links, the package's build packages, scipy
#                             and matplotlib for its check and plot, the venv module,
#                             and what configuring build/release looks for (GoogleTest,
#                             pytest: the run command builds in the tree the tests use)
#   bash tools/deps.sh test   that and what the tests, the sanitizer and fuzz
#                             builds and the benchmarks add (the default)
# The one place where the packages are named: tools/run.sh asks for "run",
# tools/test.sh, tools/ci_sanitize.sh and tools/ci_fuzz.sh for "test".
set -euo pipefail

run_packages=(
  cmake ninja-build g++
  nlohmann-json3-dev                                     # the import
  pybind11-dev python3-pybind11 python3-numpy python3-dev  # the Python package
  python3-scipy python3-matplotlib                       # its check and plot
  python3-venv                                           # the environment .venv (tools/run.sh)
  googletest libgtest-dev python3-pytest                 # build/release configures its tests too
  python3-mpmath                                         # (and their high-precision references)
  locales                                                # (and the comma locales they make, localedef)
)
test_packages=(
  libbenchmark-dev
  tmux faketime time git                                  # the end-to-end tests, bench/clones.sh
  clang libclang-rt-14-dev                                # the fuzz build
  python3-pip python3-setuptools python3-wheel            # the pip route's test (pip install .)
  python3-distributed                                     # clones on a dask cluster (test_many_runs)
  python3-ipykernel python3-nbclient                      # the notebook run from top to bottom, IPython's display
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

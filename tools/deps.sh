#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev tmux faketime \
           clang libclang-rt-14-dev time \
           python3-dev pybind11-dev python3-pybind11 python3-numpy \
           python3-pytest python3-scipy python3-matplotlib; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
((${#need[@]})) || exit 0
sudo=""
[[ $(id -u) == 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
$sudo apt-get install -y -qq "${need[@]}" </dev/null

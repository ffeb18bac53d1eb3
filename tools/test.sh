#!/usr/bin/env bash
# Installs what is missing (tools/deps.sh test), builds everything in Release and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release

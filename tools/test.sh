#!/usr/bin/env bash
# Installs what is missing (tools/deps.sh test), builds everything in Release and runs every test.
# With CI=true (as .ci/run sets it) the preset is "ci": the same build with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test
preset=release
[[ ${CI:-} == true ]] && preset=ci
bash tools/moved_cache.sh "build/$preset"  # a checkout moved since it was configured
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"

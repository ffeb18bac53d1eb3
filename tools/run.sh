#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the interactive dialogue
# in the samples folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orbclone
cd samples
echo "At the first prompt type a sample's name, e.g. apophis_7.txt"
exec ../build/release/orbclone "$@"

#!/usr/bin/env bash
# Builds the program and starts the interactive dialogue in the samples folder.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target orbclone
cd samples
echo "Type a sample's name at the first prompt, e.g. apophis_7.txt"
exec ../build/release/orbclone "$@"

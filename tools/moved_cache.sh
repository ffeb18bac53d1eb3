#!/usr/bin/env bash
# Forgets the CMake cache of each build folder named that was configured for
# another place: a checkout moved or copied elsewhere keeps build/*/CMakeCache.txt,
# which names the old folder, and CMake then refuses the build folder ("The current
# CMakeCache.txt directory ... is different than the directory ... where
# CMakeCache.txt was created"). The cache and CMakeFiles/ go, with one line that
# says so, and the next `cmake --preset` configures the folder here; the build
# then makes what the new paths need.
#   bash tools/moved_cache.sh build/release [build/ci ...]   (from the checkout's top)
set -euo pipefail
here=$(pwd -P)
for folder in "$@"; do
  cache=$folder/CMakeCache.txt
  [[ -f $cache ]] || continue
  configured=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  if [[ -n $configured && $(realpath -m "$configured") != "$here" ]]; then
    echo "build: $folder was configured for $configured: configuring it here again" >&2
    rm -rf "$cache" "$folder/CMakeFiles"
  fi
done

#!/usr/bin/env bash
# The byte-identity check of a change to the clone engine: md5 of the clone file
# and the scratch file of 10^6-clone batch runs, for the four samples at four clock
# readings (the seed word's two ends of the day and two readings between), with
# the given thread count. Run it before and after a change and compare the lines:
#   bash tools/hashes.sh build/release/orbclone 1 > before.txt
# Arguments: the program (default build/release/orbclone), the thread count
# (default 1), the clone count (default 1000000).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/orbclone}")
threads=${2:-1}
count=${3:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for sample in eros_6 apophis_7 halley_8 67p_9; do
  for clock in 12:00:00.000 00:00:00.000 23:59:59.999 07:13:42.517; do
    "$program" -i "$OLDPWD/samples/$sample.txt" -o h -n "$count" -c "$clock" -t "$threads" -q 2>/dev/null
    printf '%s %s %s %s\n' "$sample" "$clock" "$(md5sum <h.KRT | cut -c1-32)" "$(md5sum <JPLDAT.TMP | cut -c1-32)"
  done
done

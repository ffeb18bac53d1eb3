#!/usr/bin/env bash
# Thread counts (and programs) against each other and against the output floor,
# in turn, so that every one meets the same load: for ROUNDS rounds, one batch run
# of each program with each thread count, then one dd of the same size into the
# same folder; every run pinned to the same CPUs.
#
#   bash bench/thread_counts.sh [program ...]
#
# The programs default to build/release/orbclone. THREADS (default "1 2 4 8 15
# default") are the counts ("default": no --threads, the program's own choice);
# COUNT (default 1000000) the clones of samples/67p_9.txt; ROUNDS (default 7);
# CPUS (default: every CPU of this process) the taskset list, e.g. CPUS=0,1 for a
# two-CPU machine (the default count then sees two CPUs); DIR (default /tmp) the
# folder of the files. Every run writes a new file (the older one removed and the
# disk synced first, untimed, as bench/clones.sh does). One untimed run of each comes first. For each program
# and count: the fastest and the median wall seconds, the fastest against the
# fastest dd (ratio), the fastest one-thread run against this one's fastest
# (x 1 thread) and this one's fastest against the fastest of the program's counts
# (x best); then the load average before and after.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
programs=("$@")
(( ${#programs[@]} > 0 )) || programs=("$src/build/release/orbclone")
for k in "${!programs[@]}"; do programs[k]=$(realpath "${programs[k]}"); done
read -r -a counts <<< "${THREADS:-1 2 4 8 15 default}"
count=${COUNT:-1000000}
rounds=${ROUNDS:-7}
cpus=${CPUS:-$(taskset -pc $$ | sed 's/.*: //')}

work=$(mktemp -d "${DIR:-/tmp}/orbclone-threads-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$src/samples/67p_9.txt" "$work/"
cd "$work"

now() { date +%s.%N; }
run() {  # program threads -> wall seconds
  local option=(--threads "$2")
  [[ $2 == default ]] && option=()
  rm -f c.KRT
  sync  # the pages of the runs before written back, untimed
  local start end
  start=$(now)
  taskset -c "$cpus" "$1" -i 67p_9.txt -o c -n "$count" -c 12:00:00.000 -q "${option[@]}" > /dev/null 2>&1
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

for p in "${programs[@]}"; do run "$p" default > /dev/null; done
size=$(stat -c %s c.KRT)
rm -f c.KRT
echo "cpus: $cpus ($(taskset -c "$cpus" nproc) for the runs), $count clones ($size bytes), $rounds rounds"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > dd.txt
for ((r = 0; r < rounds; r++)); do
  for k in "${!programs[@]}"; do
    for t in "${counts[@]}"; do echo "$(run "${programs[k]}" "$t")" >> "times.$k.$t"; done
  done
  rm -f floor.bin
  sync
  start=$(now)
  taskset -c "$cpus" dd if=/dev/zero of=floor.bin bs=1M count="$size" iflag=count_bytes status=none
  end=$(now)
  rm -f floor.bin
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' >> dd.txt
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

stats() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.4f %.4f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
read -r dd_min dd_med <<< "$(stats dd.txt)"
echo "dd (bs=1M, the same bytes): fastest $dd_min s, median $dd_med s"
printf '%-8s %8s %10s %10s %7s %9s %7s\n' program threads fastest median "/ dd" "x 1 thr" "x best"
for k in "${!programs[@]}"; do
  best=""
  for t in "${counts[@]}"; do
    read -r f _ <<< "$(stats "times.$k.$t")"
    if [[ -z $best ]] || awk -v a="$f" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$f; fi
  done
  one=""
  [[ -f times.$k.1 ]] && read -r one _ <<< "$(stats "times.$k.1")"
  for t in "${counts[@]}"; do
    read -r f m <<< "$(stats "times.$k.$t")"
    awk -v k="$k" -v t="$t" -v f="$f" -v m="$m" -v d="$dd_min" -v o="$one" -v b="$best" \
      'BEGIN { printf "%-8s %8s %10.4f %10.4f %7.2f %9s %7.2f\n", k, t, f, m, f / d, (o == "" ? "-" : sprintf("%.2f", o / f)), f / b }'
  done
done
for k in "${!programs[@]}"; do echo "program $k: ${programs[k]}"; done

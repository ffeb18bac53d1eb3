#!/usr/bin/env bash
# A/B of two orbclone programs on whole batch runs, taken in turn so that both meet
# the same load: A, B, A, B, ... for ROUNDS rounds, each run pinned to one CPU.
#
#   bash bench/ab.sh PROGRAM_A PROGRAM_B [sample] [count] [rounds]
#
# sample: a name in samples/ without .txt (default 67p_9), count the clones
# (default 1000000), rounds (default 10). CPU=k (default 13) is the CPU the runs
# are pinned to (taskset); THREADS (default 1) is passed as --threads; DIR (default
# /dev/shm) is where the clone file goes: the page cache in memory, so that the
# figures are those of the program, not of the disk. One untimed run of each comes
# first. For each program: the fastest, the median and the slowest of the wall
# seconds, and the fastest and median user + system seconds (bash's time, to the millisecond); then
# B against A (fastest and median, in per cent: negative is B faster).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
a=$(realpath "$1")
b=$(realpath "$2")
sample=${3:-67p_9}
count=${4:-1000000}
rounds=${5:-10}
cpu=${CPU:-13}
threads=${THREADS:-1}

work=$(mktemp -d "${DIR:-/dev/shm}/orbclone-ab-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$src/samples/$sample.txt" "$work/"
cd "$work"

run() {  # program -> "wall cpu", to the millisecond (bash's time)
  rm -f c.KRT
  local TIMEFORMAT='%3R %3U %3S'
  { time taskset -c "$cpu" "$1" -i "$sample.txt" -o c -n "$count" -c 12:00:00.000 -t "$threads" -q \
      > /dev/null 2>&1; } 2> time.txt
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' time.txt
}

run "$a" > /dev/null
run "$b" > /dev/null
: > a.txt
: > b.txt
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
  run "$a" >> a.txt
  run "$b" >> b.txt
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

stats() {  # file -> "fastest median slowest cpu_fastest cpu_median"
  local wall cpu
  wall=$(cut -d' ' -f1 "$1" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }')
  cpu=$(cut -d' ' -f2 "$1" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
  echo "$wall $cpu"
}
read -r a_min a_med a_max a_cpu a_cpu_med <<< "$(stats a.txt)"
read -r b_min b_med b_max b_cpu b_cpu_med <<< "$(stats b.txt)"
echo "$sample, $count clones, --threads $threads, CPU $cpu, $rounds rounds (seconds: fastest median slowest | cpu fastest median)"
echo "A $a: $a_min $a_med $a_max | $a_cpu $a_cpu_med"
echo "B $b: $b_min $b_med $b_max | $b_cpu $b_cpu_med"
awk -v a1="$a_min" -v b1="$b_min" -v a2="$a_med" -v b2="$b_med" -v a3="$a_cpu" -v b3="$b_cpu" \
  'BEGIN { printf "B - A: fastest %+.1f %%, median %+.1f %%, cpu fastest %+.1f %%\n", 100 * (b1 / a1 - 1), 100 * (b2 / a2 - 1), 100 * (b3 / a3 - 1) }'

#!/usr/bin/env bash
# The sampling schemes against random clones on whole batch runs: COUNT records of
# each of --method random (clock 12:00:00.000), lov with uniform spacing and lov with
# probability spacing (and the 2n sigma points, for the record), taken in turn so
# that all meet the same load, ROUNDS rounds, each run pinned to one CPU.
#
#   bash bench/schemes.sh [PROGRAM] [sample] [count] [rounds]
#
# PROGRAM defaults to build/bench/orbclone, sample to 67p_9 (a name in samples/
# without .txt), count to 1000000, rounds to 7. CPU=k (default 13) is the CPU the
# runs are pinned to (taskset), THREADS (default 1) is passed as --threads (with
# more than 1, set CPU to a list such as 0-7); DIR (default /dev/shm) is where the
# files go, the page cache in memory, so that the figures are the program's, not
# the disk's. One untimed run of each comes first. For each scheme: the fastest,
# the median and the slowest wall seconds and the fastest user + system seconds
# (bash's time, to the millisecond), and the median against random's.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$src/build/bench/orbclone}")
sample=${2:-67p_9}
count=${3:-1000000}
rounds=${4:-7}
cpu=${CPU:-13}
threads=${THREADS:-1}

work=$(mktemp -d "${DIR:-/dev/shm}/orbclone-schemes-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$src/samples/$sample.txt" "$work/"
cd "$work"

schemes=(random lov-uniform lov-probability sigma)
arguments() {
  case $1 in
    random) echo "-n $count -c 12:00:00.000" ;;
    lov-uniform) echo "-n $count --method lov" ;;
    lov-probability) echo "-n $count --method lov --lov-spacing probability" ;;
    sigma) echo "--method sigma" ;;
  esac
}
run() {  # scheme -> "wall cpu"
  rm -f c.KRT c.WTS
  local TIMEFORMAT='%3R %3U %3S'
  # shellcheck disable=SC2046
  { time taskset -c "$cpu" "$program" -i "$sample.txt" -o c $(arguments "$1") -t "$threads" -q \
      > /dev/null 2>&1; } 2> time.txt
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' time.txt
}

for s in "${schemes[@]}"; do run "$s" > /dev/null; : > "$s.txt"; done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
  for s in "${schemes[@]}"; do run "$s" >> "$s.txt"; done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "$sample, $count records, --threads $threads, CPU $cpu, $rounds rounds (seconds: fastest median slowest | cpu fastest)"
base=$(cut -d' ' -f1 random.txt | median)
for s in "${schemes[@]}"; do
  fastest=$(cut -d' ' -f1 "$s.txt" | sort -g | head -1)
  slowest=$(cut -d' ' -f1 "$s.txt" | sort -g | tail -1)
  med=$(cut -d' ' -f1 "$s.txt" | median)
  cpu_fastest=$(cut -d' ' -f2 "$s.txt" | sort -g | head -1)
  ratio=$(awk -v a="$med" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
  printf '%-16s %s %s %s | %s   median %s x random\n' "$s" "$fastest" "$med" "$slowest" "$cpu_fastest" "$ratio"
done

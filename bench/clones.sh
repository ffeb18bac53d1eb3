#!/usr/bin/env bash
# End-to-end speed of batch runs: 10^5, 10^6 and 10^7 clones of the 9-parameter
# sample (samples/67p_9.txt) into a temporary folder, on 1, 2, 4, 8 and all
# threads, each against the output floor, one dd writing a file of the same size
# into the same folder.
#
#   bash bench/clones.sh [path/to/orbclone] [counts...]
#
# The binary defaults to build/bench/orbclone (the "bench" preset), then
# build/release/orbclone. REPEAT=n (default 3) runs each count and thread count n
# times and reports the fastest run, with its own dd; THREADS="1 2 4 8 all" (the
# default) the thread counts ("all": every CPU the process may use, the program's
# default); KEEP=1 leaves the folder. Every run writes a fresh file (replacing an
# older one would add the cost of dropping its pages). One untimed run of 10^5
# clones comes first (WARMUP=0 leaves it out): a core that was idle runs its first
# tenth of a second at a lower clock. Wall times; peak memory from
# /usr/bin/time -v; the load average before and after, since other work on the
# machine changes every figure.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-}
if [[ -z $bin ]]; then
  for candidate in "$src/build/bench/orbclone" "$src/build/release/orbclone"; do
    if [[ -x $candidate ]]; then bin=$candidate; break; fi
  done
fi
[[ -n $bin && -x $bin ]] || { echo "no orbclone binary (build the bench preset or pass its path)" >&2; exit 2; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
shift $(( $# > 0 ? 1 : 0 ))
counts=("$@")
(( ${#counts[@]} > 0 )) || counts=(100000 1000000 10000000)
repeat=${REPEAT:-3}
read -r -a thread_counts <<< "${THREADS:-1 2 4 8 all}"
cpus=$(nproc)
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orbclone-bench-XXXXXX")
cleanup() { [[ ${KEEP:-0} == 1 ]] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT
cp "$src/samples/67p_9.txt" "$work/"
cd "$work"

now() { date +%s.%N; }

echo "binary: $bin"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $cpus CPUs for this process; folder: $work ($(df -T . | awk 'NR==2 {print $2}'))"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ ${WARMUP:-1} != 0 ]]; then
  "$bin" --input 67p_9.txt --output c --count 100000 --clock 12:00:00.000 -q > /dev/null 2>&1
  rm -f c.KRT
fi
printf '%12s %7s %9s %12s %9s %9s %9s %9s %7s %8s\n' clones threads seconds clones/s MB/s "peak MB" bytes/cl "dd s" ratio "x 1 thr"
for count in "${counts[@]}"; do
  one=""
  for threads in "${thread_counts[@]}"; do
    option=(--threads "$threads")
    [[ $threads == all ]] && option=()  # the default: every CPU
    best=""
    for ((r = 0; r < repeat; r++)); do
      rm -f c.KRT floor.bin
      sync
      start=$(now)
      /usr/bin/time -v -o time.txt "$bin" --input 67p_9.txt --output c --count "$count" --clock 12:00:00.000 -q \
        "${option[@]}" > /dev/null 2> messages.txt || { cat messages.txt >&2; exit 1; }
      end=$(now)
      size=$(stat -c %s c.KRT)
      peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' time.txt)
      rm -f c.KRT
      sync
      dd_start=$(now)
      dd if=/dev/zero of=floor.bin bs=1M count="$size" iflag=count_bytes status=none
      dd_end=$(now)
      rm -f floor.bin
      line=$(awk -v n="$count" -v th="$threads" -v t0="$start" -v t1="$end" -v b="$size" -v kb="$peak_kb" -v d0="$dd_start" -v d1="$dd_end" \
        'BEGIN { t = t1 - t0; d = d1 - d0; clones = n + 1;
                 printf "%.6f %12d %7s %9.3f %12.0f %9.1f %9.1f %9.1f %9.3f %7.2f", t, n, th, t, clones / t, b / t / 1e6, kb / 1024, b / clones, d, t / d }')
      if [[ -z $best ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
    done
    [[ -z $one ]] && one=${best%% *}
    echo "${best#* } $(awk -v a="$one" -v b="${best%% *}" 'BEGIN { printf "%8.2f", a / b }')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(seconds: wall time of the fastest of $repeat runs; dd: one dd of the same size, bs=1M, in the same folder; ratio = seconds / dd s; x 1 thr: the first thread count's time / this one's)"

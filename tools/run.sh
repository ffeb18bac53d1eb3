#!/usr/bin/env bash
# Installs what running needs when it is missing, builds the program alone and
# starts it in the samples folder; arguments go to the program.
# On a terminal, when the program is to start its dialogue (no arguments, or only
# a clock reading and a thread count), it first lists the names that can be typed
# at the first prompt and waits for Enter: the dialogue clears the screen as it
# starts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release --target orbclone
cd samples

# Whether the arguments leave the program in its dialogue: none, or only
# -c/--clock and -t/--threads.
dialogue() {
  while (($#)); do
    case $1 in
      -c | --clock | -t | --threads) (($# >= 2)) || return 1; shift 2 ;;
      -c?* | --clock=* | -t?* | --threads=*) shift ;;
      *) return 1 ;;
    esac
  done
}

describe() {
  case $1 in
    eros_6.txt) echo "433 Eros, 6 parameters" ;;
    apophis_7.txt) echo "99942 Apophis, 7 parameters" ;;
    halley_8.txt) echo "1P/Halley, 8 parameters" ;;
    67p_9.txt) echo "67P/Churyumov-Gerasimenko, 9 parameters" ;;
  esac
}

if [[ -t 0 && -t 1 ]] && dialogue "$@"; then
  echo
  echo "At the first prompt type a sample's name:"
  for name in *.txt; do
    printf '    %-15s %s\n' "$name" "$(describe "$name")"
  done
  echo "then an output name without extension (e.g. apophis) and a number of clones (e.g. 100)."
  read -r -p "Press Enter to start the dialogue. " _
fi
exec ../build/release/orbclone "$@"

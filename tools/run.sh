#!/usr/bin/env bash
# Installs what running needs when it is missing, builds the program and the
# Python package (nothing else), makes the Python environment .venv and starts
# the program in the samples folder; arguments go to the program.
#
# .venv is the system's interpreter /usr/bin/python3 (Debian's, which has numpy,
# scipy and matplotlib) with --system-site-packages, the build's package on its
# path (a .pth file naming build/release/python, so every build is seen at once)
# and the program linked into its bin/: `. .venv/bin/activate` puts orbclone and
# that python first on PATH, whatever python3 PATH has otherwise (pyenv, conda);
# `deactivate` undoes it, `rm -rf .venv` removes it (the next run makes it again).
# A .venv that this script did not make is left as it is.
#
# On a terminal, when the program is to start its dialogue (no arguments, or only
# a clock reading and a thread count), it first lists the names that can be typed
# at the first prompt and waits for Enter: the dialogue clears the screen as it
# starts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release --target orbclone orbclone_python

venv=.venv
link=orbclone-build.pth  # in the environment's site folder: the mark that it is ours
made=""
if [[ ! -e $venv ]]; then
  /usr/bin/python3 -m venv --system-site-packages --prompt orbclone "$venv"
  made=yes
fi
site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))' 2>/dev/null || true)
if [[ -n $made || ( -n $site && -e $site/$link ) ]]; then
  printf '%s\n' "$PWD/build/release/python" > "$site/$link"
  ln -sfn ../../build/release/orbclone "$venv/bin/orbclone"
  if [[ -n $made ]]; then
    echo "run: made .venv with orbclone and its Python package:" \
      ". .venv/bin/activate puts them on PATH, deactivate takes them off" >&2
  fi
else
  echo "run: .venv was not made by tools/run.sh, so it is left as it is" \
    "(the README's examples need the one this script makes: move that one away)" >&2
fi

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

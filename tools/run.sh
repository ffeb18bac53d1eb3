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
# A .venv that this script did not make is left as it is; a .venv that is a link
# to nothing stops the script with what to do. After the checkout is moved (or
# copied) elsewhere, build/release's CMake cache names the old place and .venv
# its old folder: the cache is configured here again and the .venv made by this
# script is made again, each with one line that says so.
#
# On a terminal, when the program is to start its dialogue (no arguments, or only
# a clock reading and a thread count), it first lists the names that can be typed
# at the first prompt and waits for Enter: the dialogue clears the screen as it
# starts.
set -euo pipefail
cd "$(dirname "$0")/.."

venv=.venv
link=orbclone-build.pth  # in the environment's site folder: the mark that it is ours
# A link named .venv whose target is gone: venv cannot make .venv through it ("File
# exists"), and what the link was meant for is not for this script to decide.
if [[ -L $venv && ! -e $venv ]]; then
  echo "run: .venv is a link to '$(readlink "$venv")', which does not exist: remove the link" \
    "(rm .venv) and this script makes .venv, or make what it names" >&2
  exit 1
fi

bash tools/deps.sh run
bash tools/moved_cache.sh build/release  # a checkout moved since it was configured
cmake --preset release >/dev/null
cmake --build --preset release --target orbclone orbclone_python

site_of() { "$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))' 2>/dev/null || true; }
# Ours, made for another place (the checkout moved): its scripts name the old
# folder (activate would put that one's bin on PATH), so it is made again here.
if [[ -d $venv ]]; then
  site=$(site_of)
  made_for=$(sed -n 's/^VIRTUAL_ENV=//p' "$venv/bin/activate" 2>/dev/null | head -1 | tr -d "\"'")
  if [[ -n $site && -e $site/$link && -n $made_for && $(realpath -m "$made_for") != "$(realpath "$venv")" ]]; then
    echo "run: .venv was made for $made_for: making it again here" >&2
    rm -rf "$venv"
  fi
fi
made=""
if [[ ! -e $venv ]]; then
  /usr/bin/python3 -m venv --system-site-packages --prompt orbclone "$venv"
  made=yes
fi
site=$(site_of)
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

#!/usr/bin/env bash
# cmake --install puts the program, its man page and the licence under a prefix,
# and the installed program runs.
set -euo pipefail
bin=$1 src=$2
build=$(dirname "$bin")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/orbclone" --version | grep '^orbclone [0-9]' >/dev/null
test -s "$prefix/share/man/man1/orbclone.1"
grep -q '^BSD 3-Clause License$' "$prefix/share/doc/orbclone/LICENSE" || { echo "no licence installed"; exit 1; }
if command -v man >/dev/null; then
  MANPAGER=cat man -l "$prefix/share/man/man1/orbclone.1" 2>/dev/null | grep 'clone file' >/dev/null || { echo "man page does not render"; exit 1; }
fi
echo "installed and ran $prefix/bin/orbclone"

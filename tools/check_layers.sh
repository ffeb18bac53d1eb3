#!/usr/bin/env bash
# The layer map holds: every #include of a file under src/ (and python/) names a
# folder its own layer may use, as in the table of DESIGN.md:
#   core      nothing of ours
#   platform  core                 stats   core         orbit   core
#   output    core, stats, platform
#   input     core, output, platform
#   import    core, input, platform, orbit
#   run       everything           main.cpp  run, import, platform, core
#   python/   the library's headers (any folder of src/)
# A file always may include its own folder's headers. An include of ours must name
# its folder ("stats/invert.h"); a bare name is refused in src/. Prints each include
# that reaches above its layer and exits 1; exits 0 when there is none.
#   bash tools/check_layers.sh [ROOT]      (default: this repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

layers=(core platform stats orbit output input import run)
declare -A may=(
  [core]=""
  [platform]="core"
  [stats]="core"
  [orbit]="core"
  [output]="core stats platform"
  [input]="core output platform"
  [import]="core input platform orbit"
  [run]="core platform stats orbit output input import"
  [main.cpp]="run import platform core"
  [python]="${layers[*]}"
)
is_layer() { local l; for l in "${layers[@]}"; do [[ $1 == "$l" ]] && return 0; done; return 1; }

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
bad=0
checked=0
while IFS= read -r -d '' file; do
  case $file in
    src/main.cpp) own=main.cpp ;;
    src/*/*) own=${file#src/}; own=${own%%/*} ;;
    python/*) own=python ;;
    *) continue ;;
  esac
  if [[ $own != python && $own != main.cpp ]] && ! is_layer "$own"; then
    echo "$file: folder src/$own is not in the layer map (tools/check_layers.sh, DESIGN.md)"
    bad=1
    continue
  fi
  line_no=0
  while IFS= read -r line; do
    line_no=$((line_no + 1))
    [[ $line =~ $include_re ]] || continue
    quote=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]}
    checked=$((checked + 1))
    if [[ $path != */* ]]; then
      # A bare name: a system header in <>, or a file beside the includer (python/ only).
      if [[ $quote == '"' && $own != python ]]; then
        echo "$file:$line_no: #include \"$path\" names no folder (write \"$own/$path\")"
        bad=1
      fi
      continue
    fi
    target=${path%%/*}
    if ! is_layer "$target"; then
      # <nlohmann/json.hpp>, <sys/stat.h>, ...: not ours. A quoted one must be ours.
      if [[ $quote == '"' && $own != python ]]; then
        echo "$file:$line_no: #include \"$path\": $target is no folder of src/"
        bad=1
      fi
      continue
    fi
    [[ $target == "$own" ]] && continue
    allowed=" ${may[$own]} "
    if [[ $allowed != *" $target "* ]]; then
      echo "$file:$line_no: #include \"$path\": $target is above $own (which may use: ${may[$own]:-nothing}, and its own folder)"
      bad=1
    fi
  done < "$file"
done < <(find src python -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 2>/dev/null | sort -z)

if ((bad)); then
  echo "check_layers: includes reach above their layer (see the table in DESIGN.md)"
  exit 1
fi
echo "check_layers: $checked includes, every one within its layer"

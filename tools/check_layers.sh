#!/usr/bin/env bash
# The layer map holds: every #include of a file under src/ (and python/) names a
# folder its own layer may use. The map is the table in ARCHITECTURE.md between
# "<!-- layers" and "<!-- /layers -->": column 1 the layer (a folder of src/,
# main.cpp or python), column 3 the layers it may include, each in backquotes.
# A file always may include its own folder's headers. An include of ours must name
# its folder ("stats/invert.h"); a bare name is refused in src/. A folder of src/
# that the map does not name is refused too. Prints each include that reaches
# above its layer and exits 1; exits 0 when there is none.
#   bash tools/check_layers.sh [ROOT]      (default: this repository)
# MAP=FILE reads the table from FILE (default: ARCHITECTURE.md beside this script's
# folder), so that trees made by the tests are checked against the real map.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
map=${MAP:-$here/ARCHITECTURE.md}
root=${1:-$here}
[[ -r $map ]] || { echo "check_layers: cannot read the layer map $map"; exit 2; }

layers=()
declare -A may=()
in_table=0
while IFS= read -r line; do
  if [[ $line == '<!-- layers'* ]]; then in_table=1; continue; fi
  [[ $line == '<!-- /layers -->'* ]] && break
  ((in_table)) || continue
  [[ $line == '|'* ]] || continue
  IFS='|' read -r _ first _ third _ <<< "$line"
  [[ $first =~ ^[[:space:]]*\`([^\`]+)\`[[:space:]]*$ ]] || continue  # the heading and the rule
  layer=${BASH_REMATCH[1]}
  allowed=""
  rest=$third
  while [[ $rest =~ \`([^\`]+)\`(.*) ]]; do
    allowed+="${allowed:+ }${BASH_REMATCH[1]}"
    rest=${BASH_REMATCH[2]}
  done
  may[$layer]=$allowed
  [[ $layer == main.cpp || $layer == python ]] || layers+=("$layer")
done < "$map"
if ((${#layers[@]} == 0)); then
  echo "check_layers: no layer table in $map"
  exit 2
fi
cd "$root"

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
    echo "$file: folder src/$own is not in the layer map (ARCHITECTURE.md)"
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
  echo "check_layers: includes reach above their layer (see the table in ARCHITECTURE.md)"
  exit 1
fi
echo "check_layers: $checked includes, every one within its layer"

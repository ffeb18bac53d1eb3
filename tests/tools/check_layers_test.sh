#!/usr/bin/env bash
# tools/check_layers.sh on small trees: each row is one file with one include,
# and whether the check must pass it.
set -uo pipefail
src=$1
check=$src/tools/check_layers.sh
fail=0

# Each row: expected status | file | include line
# (each guards one rule: a layer above, a layer below, output without stats (the
# writer's loop is in run), the own folder, main.cpp, a bare quoted name, a
# third-party header, a folder outside the map, python/;
# the orbit layer: on core only, below import and run)
rows=(
  '1|src/output/clone_file.cpp|#include "input/number_parse.h"'
  '0|src/output/clone_file.cpp|#include "platform/output_file.h"'
  '1|src/output/clone_file.cpp|#include "stats/record_step.h"'
  '1|src/core/real.h|#include "stats/normal.h"'
  '1|src/stats/invert.cpp|#  include "core/console.h" // fine
#include "run/clone_run.h"'
  '0|src/stats/invert.cpp|#include "stats/invert.h"'
  '1|src/input/input_file.cpp|#include <import/sbdb_import.h>'
  '0|src/import/sbdb_import.cpp|#include "input/number_parse.h"'
  '1|src/import/sbdb_import.cpp|#include "run/command_line.h"'
  '0|src/run/command_line.cpp|#include "import/sbdb_import.h"'
  '0|src/main.cpp|#include "platform/signals.h"'
  '1|src/main.cpp|#include "stats/invert.h"'
  '1|src/run/batch_run.cpp|#include "batch_run.h"'
  '0|src/import/sbdb_answer.cpp|#include <nlohmann/json.hpp>'
  '1|src/gui/window.cpp|#include "core/real.h"'
  '0|python/orbclone/_core.cpp|#include "run/clone_run.h"'
  '0|src/orbit/conic.cpp|#include "core/real.h"'
  '1|src/orbit/conic.cpp|#include "stats/normal.h"'
  '1|src/stats/invert.cpp|#include "orbit/conic.h"'
  '0|src/import/sbdb_import.cpp|#include "orbit/mean_elements.h"'
  '0|src/run/command_line.cpp|#include "orbit/conic.h"'
  '0|python/src/module.cpp|#include "orbit/conic.h"'
)
for row in "${rows[@]}"; do
  want=${row%%|*} rest=${row#*|}
  file=${rest%%|*} text=${rest#*|}
  tree=$(mktemp -d)
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$text" > "$tree/$file"
  out=$(bash "$check" "$tree" 2>&1)
  got=$?
  rm -rf "$tree"
  if [[ $got != "$want" ]]; then
    echo "FAIL [$file: $text]: status $got (want $want): $out"; fail=1
  else
    echo "ok [$file: ${text//$'\n'/ / }]"
  fi
done
# The rules come from the map's table, not from the script: the same include is
# refused or allowed as the table says (a check that kept its own rules, or
# stopped reading the table, passes the first row and fails the second), and a
# map without the table is an error, not an empty set of rules.
map_rows=(
  '1|s/^| `stats` |.*$/| `stats` | numbers | `core` |/|src/stats/x.cpp|#include "platform/signals.h"'
  '0|s/^| `stats` |.*$/| `stats` | numbers | `core` `platform` |/|src/stats/x.cpp|#include "platform/signals.h"'
  '1|/^| `stats` |/d|src/stats/x.cpp|#include "core/real.h"'
  '2|/^<!-- layers/d|src/stats/x.cpp|#include "core/real.h"'
)
for row in "${map_rows[@]}"; do
  want=${row%%|*} rest=${row#*|}
  edit=${rest%%|src/*} rest=${rest#"$edit"|}
  file=${rest%%|*} text=${rest#*|}
  tree=$(mktemp -d)
  sed "$edit" "$src/ARCHITECTURE.md" > "$tree/map.md"
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$text" > "$tree/$file"
  out=$(MAP=$tree/map.md bash "$check" "$tree" 2>&1)
  got=$?
  rm -rf "$tree"
  if [[ $got != "$want" ]]; then
    echo "FAIL [map: $edit; $file: $text]: status $got (want $want): $out"; fail=1
  else
    echo "ok [map: $edit; $file: $text]"
  fi
done
# The repository itself holds to the map.
bash "$check" "$src" || { echo "FAIL: the tree breaks the layer map"; fail=1; }
exit $fail

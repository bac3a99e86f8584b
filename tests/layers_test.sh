#!/usr/bin/env bash
# Every include of the system points down its layers (README, Layout): a file
# includes headers of its own layer or of those below it, never of one above.
# The stand-ins (neighbours/) include only what lies below the engine, and no
# code of the system includes theirs, nor the tests' or the benchmarks'.
#   layers_test.sh [SOURCE_DIR]   (default: the checkout it is in)
set -uo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
# From the bottom up; folders that share a place are one layer. A path belongs
# to the layer of its longest matching folder (app/engine/ is not app/).
layers=(platform "faxapi syncapi" foundation faxserver app/engine controls dialogs proxy app)

# Sets rank to the layer of path, -1 when it is in none.
rank_of() {
  local path=$1 len=0 i dir
  rank=-1
  for i in "${!layers[@]}"; do
    for dir in ${layers[$i]}; do
      if [[ $path == "$dir"/* ]] && ((${#dir} > len)); then
        rank=$i
        len=${#dir}
      fi
    done
  done
}

rank_of app/engine/x.h
engine=$rank
bad=0
checked=0
dirs=()
for dir in ${layers[@]} neighbours; do
  [[ $dir != */* && -d $top/$dir ]] && dirs+=("$top/$dir")
done
# Each quoted include as "file<TAB>header".
while IFS=$'\t' read -r file inc; do
  rel=${file#"$top"/}
  if [[ $rel == neighbours/* ]]; then
    own=$((engine - 1))
  else
    rank_of "$rel"
    own=$rank
  fi
  ((own >= 0)) || continue
  checked=$((checked + 1))
  case $inc in
    neighbours/*)
      [[ $rel == neighbours/* ]] && continue
      echo "$rel includes $inc: the stand-ins are reached only through the system's own declarations"
      bad=1
      continue
      ;;
    tests/* | bench/*)
      echo "$rel includes $inc"
      bad=1
      continue
      ;;
  esac
  rank_of "$inc"
  if ((rank > own)); then
    echo "$rel includes $inc, which lies above it"
    bad=1
  fi
done < <(grep -rH --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${dirs[@]}" |
  sed 's/^\([^:]*\):[^"]*"\([^"]*\)".*/\1\t\2/')
((checked > 0)) || { echo "no includes found under $top"; exit 1; }
exit "$bad"

#!/usr/bin/env bash
# Checks that the engine's folders include one another in the direction the data flows: a file
# may include headers of its own folder and of the folders below it; an include of a folder
# above it must be listed in the table of upward includes below, with the reason the design
# needs it. Run from CI (scripts/run-tests.sh); exits 1 and names each include that breaks the
# rule.
#
#   scripts/check-includes.sh [TREE]    TREE: the source tree to check (default: this one)
set -euo pipefail

tree=${1:-"$(dirname "$0")/.."}
cd "$tree"

# The folders from the bottom up. The platform layer is the floor: it includes nothing of the
# engine. results/ is a side channel: every stage tells it what it found (the hooks of
# Tapefindings.h, listed below) and only the top of the house reads it.
stages=(platform common input output waves found datablocks sequences recovery processing results
  startup editions launcher)

# The upward includes the design needs: from-folder, included header, and why.
# A from-folder of * stands for every folder.
upward=(
  "*|engine/results/Tapefindings.h|the findings hooks: each stage notes what it found (blocks, gaps, phase and rate changes) for the closing summary and the report, without waiting for the top to ask"
  "waves|engine/datablocks/Blockform.h|the bits of a byte are told apart at the baud rate of the block being read, and the wavelength calibration of option -s is kept per file, looked up by the file being read"
  "waves|engine/found/Foundsequences.h|the waves buffer closes the data run in front of a gap it skips, and a change of baud rate is measured from the data run's base frequency"
  "waves|engine/sequences/Wavesequenceprocessing.h|identifying the front wave records its type where the sequence steps read it"
  "waves|engine/results/Pulsewindows.h|with -m, the waves buffer hands each half wave to the map's ring of pulse windows, and a phase change marks a window, so that the map plots the signal around each bad block and change"
  "found|engine/datablocks/Bbcdatafound.h|a carrier tone ends the pieces of a BBC block read with an extra stop bit"
)

declare -A rank=()
for i in "${!stages[@]}"; do rank[${stages[$i]}]=$i; done

# Sets folder to the folder a file belongs to: engine/<stage>, platform (its interface
# headers), platform/linux and platform/windows (each includes only itself and the interface),
# launcher; empty for anything else.
folder_of() {
  local rest
  case $1 in
    engine/*/*) rest=${1#engine/} folder=${rest%%/*} ;;
    platform/linux/* | platform/windows/*) rest=${1#platform/} folder=platform/${rest%%/*} ;;
    platform/*) folder=platform ;;
    launcher/*) folder=launcher ;;
    *) folder="" ;;
  esac
}

# Sets stage_rank to the folder's place among the stages, -1 when it is not one.
rank_of() {
  local name=$1
  [[ $name == platform/* ]] && name=platform
  stage_rank=${rank[$name]:--1}
}

allowed_upward() {
  local from=$1 header=$2 entry rule_from rule_to
  for entry in "${upward[@]}"; do
    rule_from=${entry%%|*}
    rule_to=${entry#*|}
    rule_to=${rule_to%%|*}
    [[ $rule_from == "*" || $rule_from == "$from" ]] || continue
    [[ $header == "$rule_to" ]] && return 0
  done
  return 1
}

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  folder_of "$file"
  from=$folder
  rank_of "$from"
  from_rank=$stage_rank
  if ((from_rank < 0)); then
    fail "$file: the folder $from is not among the stages of scripts/check-includes.sh; add it where it belongs"
    continue
  fi
  while IFS=: read -r line header; do
    header=${header#*\"}
    header=${header%\"*}
    folder_of "$header"
    to=$folder
    [[ -n $to && $to != "$from" ]] || continue
    if [[ $to == platform/* ]]; then
      fail "$file:$line: includes $header; only the same platform folder may include it (the engine uses the interface in platform/)"
      continue
    fi
    rank_of "$to"
    to_rank=$stage_rank
    if ((to_rank < 0)); then
      fail "$file:$line: includes $header from the folder $to, which is not among the stages of scripts/check-includes.sh"
    elif ((to_rank > from_rank)) && ! allowed_upward "$from" "$header"; then
      fail "$file:$line: includes $header, from $from up to $to; pass what is needed down instead, or add the include to the table of upward includes in scripts/check-includes.sh with the reason the design needs it"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"(engine|platform|launcher)/' "$file")
done < <(find engine platform launcher -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if ((failures > 0)); then
  echo "include check: $failures include(s) against the direction of the data flow" >&2
  exit 1
fi
echo "include check: every include goes down the stages or is a listed upward one"

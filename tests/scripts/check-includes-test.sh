#!/usr/bin/env bash
# The include check (scripts/check-includes.sh) on copies of the tree: it passes on the tree as
# it is and on includes that go down the stages or are listed upward ones, and it fails, naming
# the file, on each include planted against the direction of the data flow.
#
#   tests/scripts/check-includes-test.sh SOURCE_TREE
set -euo pipefail

source_tree=$(cd "$1" && pwd)
check="$source_tree/scripts/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/pristine"
cp -r "$source_tree/engine" "$source_tree/platform" "$source_tree/launcher" "$work/pristine/"

passed=0
failed=0
report() {
  if [[ $1 == ok ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $2" >&2
  fi
}

# Each case: its name, the file the include is planted in, the include, whether the check
# must pass, and the text its message must hold when it fails.
cases=(
  "the tree as it is|||pass|"
  "a downward include|engine/startup/Filenames.cpp|engine/common/Globals.h|pass|"
  "a listed upward include|engine/waves/Pulsefetching.cpp|engine/datablocks/Blockform.h|pass|"
  "common reaching up to the engine owner|engine/common/Globals.cpp|engine/startup/Engine.h|fail|engine/common/Globals.cpp:"
  "an input reader reaching up to the main program|engine/input/Cswfilehandler.cpp|engine/startup/Mainprogram.h|fail|from input up to startup"
  "a header reaching up from the waves to the driver|engine/waves/Wavesbuffer.h|engine/processing/Inputsourceprocessing.h|fail|engine/waves/Wavesbuffer.h:"
  "a listed upward include from a folder it is not listed for|engine/output/Uef.cpp|engine/sequences/Datablockfetching.h|fail|from output up to sequences"
  "the platform layer reaching into the engine|platform/Files.cpp|engine/common/Globals.h|fail|platform/Files.cpp:"
  "the engine reaching past the platform interface|engine/output/Uef.cpp|platform/linux/ConsoleControl.cpp|fail|only the same platform folder"
  "a folder that is no stage|engine/annex/Annex.cpp|engine/common/Globals.h|fail|not among the stages"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name file include expected message <<<"$entry"
  copy="$work/case"
  rm -rf "$copy"
  cp -r "$work/pristine" "$copy"
  if [[ -n $file ]]; then
    mkdir -p "$(dirname "$copy/$file")"
    # Planted after the file's own lines, as a careless edit would add it.
    printf '#include "%s"\n' "$include" >>"$copy/$file"
  fi
  status=0
  output=$("$check" "$copy" 2>&1) || status=$?
  if [[ $expected == pass ]]; then
    if ((status == 0)); then report ok; else report bad "$name: the check failed: $output"; fi
  elif ((status == 1)) && [[ $output == *"$message"* ]]; then
    report ok
  else
    report bad "$name: wanted exit status 1 and \"$message\", got $status: $output"
  fi
done

echo "$passed passed, $failed failed"
((failed == 0))

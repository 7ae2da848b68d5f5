#!/usr/bin/env bash
# Builds the standard edition and converts the bundled example recording into
# examples/out/example.hq.uef and examples/out/example.log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build/example -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASPREL_TESTS=OFF >/dev/null
cmake --build build/example --target Kasprel KasprelDLL
mkdir -p examples/out
cp examples/example.csw examples/out/example.csw
build/example/Kasprel -i examples/out/example.csw
echo "Written: examples/out/example.hq.uef and examples/out/example.log"

#!/usr/bin/env bash
# Cross-builds both editions for Windows with mingw-w64, then runs them under wine beside the
# Linux ones (the tests labelled "wine": same UEF and LOG as on Linux, the launcher's refusals,
# the registry, no desktop, no sound card). The wine prefix is made fresh for the run and
# removed after it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh windows
cmake --preset windows >/dev/null
cmake --build build/windows
cmake --preset asan -DKASPREL_WINDOWS_BUILD_DIR="$PWD/build/windows" >/dev/null
cmake --build build/asan --target wine_tests
ctest --test-dir build/asan --output-on-failure -j2 -L wine

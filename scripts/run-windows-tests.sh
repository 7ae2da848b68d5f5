#!/usr/bin/env bash
# Cross-builds both editions for Windows with mingw-w64 (with the audio libraries that
# scripts/build-windows-deps.sh builds from Debian's sources), then runs them under wine beside the
# Linux ones (the tests labelled "wine": same UEF and LOG as on Linux, the launcher's refusals,
# the registry, no desktop, no sound card). The wine prefix is made fresh for the run and
# removed after it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh windows
# The audio libraries' prefix (already built by the bootstrap: this only looks it up).
windows_deps=$(scripts/build-windows-deps.sh | tail -n 1)
cmake --preset windows -DKASPREL_WINDOWS_DEPS="$windows_deps" >/dev/null
cmake --build build/windows
cmake --preset asan -DKASPREL_WINDOWS_BUILD_DIR="$PWD/build/windows" >/dev/null
cmake --build build/asan --target wine_tests
ctest --test-dir build/asan --output-on-failure -j2 -L wine

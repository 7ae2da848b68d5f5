#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Kasprel; with the argument
# "windows" also the cross compiler for Windows, its zlib, wine to run the result, a virtual
# display with a key sender for its help window, and the audio libraries for Windows
# (scripts/build-windows-deps.sh: built once, then taken from its cache).
set -euo pipefail

packages=(cmake ninja-build g++ zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libasound2-dev alsa-utils clang libclang-rt-14-dev groff-base python3
          strace pkg-config libsndfile1-dev nlohmann-json3-dev)
# The browser the tests open the map of the tape (-m) in, headless.
packages+=(chromium)
if [[ ${1:-} == windows ]]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xdotool)
fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo_command=()
  if [[ $(id -u) -ne 0 ]]; then sudo_command=(sudo); fi
  "${sudo_command[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_command[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [[ ${1:-} == windows ]]; then
  "$(dirname "$0")/build-windows-deps.sh" >/dev/null
fi

#!/bin/sh
# A fresh wine prefix for one run of the wine tests, in a temporary folder of its own.
#   prefix.sh create <state file>   makes the prefix and writes its path into the state file
#   prefix.sh remove <state file>   waits for wine to finish with it, then removes it
set -eu
action=$1
state=$2
export WINEDEBUG=-all
case $action in
  create)
    if [ -f "$state" ]; then "$0" remove "$state"; fi
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/kasprel-wine.XXXXXX")
    # No desktop and no menu entries: the tests run as on a build machine.
    unset DISPLAY WAYLAND_DISPLAY
    # Nor the .NET and HTML engines, which a console program never needs.
    WINEPREFIX=$prefix WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" \
      wine wineboot --init
    WINEPREFIX=$prefix wineserver -w
    printf '%s\n' "$prefix" > "$state"
    ;;
  remove)
    if [ -f "$state" ]; then
      prefix=$(cat "$state")
      # A program that a failed test left hanging must not keep the prefix open.
      WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
      WINEPREFIX=$prefix wineserver -w || true
      rm -rf "$prefix"
      rm -f "$state"
    fi
    ;;
  *)
    echo "usage: $0 create|remove <state file>" >&2
    exit 2
    ;;
esac

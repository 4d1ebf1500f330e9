#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test under
# Wine on a virtual display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSALINE_BUILD:-$root/build}
"$root/tools/setup.sh"

export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# One wineserver for the whole run, so that each test program does not pay
# for starting its own; it is ended with the virtual display. Wine's own
# services start with the first program of a prefix and stop when it falls
# idle: a program that does nothing keeps each prefix busy from before the
# tests to their end, so that the services start from it, with nothing of a
# test's, and never hold a test's output pipe open, which would keep ctest
# waiting for each program in turn. The same for the second prefix, at 192
# DPI, that one test runs in.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  for prefix in "$WINEPREFIX" "$WINEPREFIX-192"; do
    WINEPREFIX=$prefix wineserver -p
    WINEPREFIX=$prefix wine "$1/keep_prefix.exe" >/dev/null 2>&1 </dev/null &
    WINEPREFIX=$prefix wine cmd /c exit >/dev/null 2>&1 </dev/null
  done
  ctest --test-dir "$1" --output-on-failure -j 2
  rc=$?
  for prefix in "$WINEPREFIX" "$WINEPREFIX-192"; do
    WINEPREFIX=$prefix wineserver -k || true
  done
  wait
  exit $rc' _ "$build"

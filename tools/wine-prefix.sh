#!/usr/bin/env bash
# Makes (once) the Wine prefix inside the build tree in which the host program
# and the tests run, and puts the freshly built winsqlite3.dll (build/system32)
# into its system32, where Windows keeps its own copy.
set -euo pipefail

build=$(cd "$1" && pwd)
export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers, and no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

if [ ! -f "$WINEPREFIX/.tessaline-ready" ]; then
  echo "setup: making the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  # Without a window manager Wine waits about two seconds whenever a
  # top-level window is destroyed unless its windows are unmanaged.
  xvfb-run -a sh -c "wine wineboot -i && wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /d N /f && wineserver -w" >/dev/null 2>&1 || true
  [ -d "$WINEPREFIX/drive_c/windows/system32" ] || { echo "setup: wineboot failed" >&2; exit 1; }
  touch "$WINEPREFIX/.tessaline-ready"
fi

# A copy whose screen is at 192 DPI (200 % scaling), for the test of sizes
# at that scaling. Wine reads the DPI from both keys.
highDpi=$WINEPREFIX-192
if [ ! -f "$highDpi/.tessaline-ready" ]; then
  echo "setup: making the Wine prefix $highDpi"
  rm -rf "$highDpi"
  cp -a "$WINEPREFIX" "$highDpi"
  rm -f "$highDpi/.tessaline-ready"
  WINEPREFIX=$highDpi xvfb-run -a sh -c "
    wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d 192 /f &&
    wine reg add 'HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts' /v LogPixels /t REG_DWORD /d 192 /f &&
    wineserver -w" >/dev/null 2>&1 || true
  grep -q '"LogPixels"=dword:000000c0' "$highDpi/user.reg" || { echo "setup: the 192 DPI prefix was not set" >&2; exit 1; }
  touch "$highDpi/.tessaline-ready"
fi

for prefix in "$WINEPREFIX" "$highDpi"; do
  cp -u "$build/system32/winsqlite3.dll" "$prefix/drive_c/windows/system32/winsqlite3.dll"
done
# Older builds wrote it beside the programs, where they would load it in place
# of the system's copy.
rm -f "$build/winsqlite3.dll"

#!/usr/bin/env bash
# Builds everything (installing what is missing) and opens the bundled sample
# database in the host program (Ctrl+D there switches dark mode). Without a
# display it runs on a virtual one and saves screenshots instead, light, dark,
# at 200 % scaling, of a query's result and of filtered rows, printing where.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSALINE_BUILD:-$root/build}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
sample=$build/sample.db
shot=$build/demo.png
darkShot=$build/demo-dark.png
highDpiShot=$build/demo-192dpi.png
queryShot=$build/demo-query.png
filterShot=$build/demo-filter.png

# Second stage, on the display: make the sample and open it.
if [ "${1:-}" = --on-display ]; then
  rm -f "$sample"
  "$build/wine-run.sh" "$build/mkdb.exe" "$(winpath "$root/sample/sample.sql")" "$(winpath "$sample")"
  if [ "${2:-}" = screenshot ]; then
    "$build/wine-run.sh" "$build/host.exe" --screenshot "$(winpath "$shot")" "$(winpath "$sample")"
    "$build/wine-run.sh" "$build/host.exe" --dark --screenshot "$(winpath "$darkShot")" "$(winpath "$sample")"
    "$build/wine-run.sh" "$build/host.exe" --screenshot "$(winpath "$queryShot")" \
      --query "SELECT name, moons, round(mass_earths / moons, 2) AS \"mass per moon\" FROM bodies WHERE moons > 0 ORDER BY moons DESC" \
      "$(winpath "$sample")"
    "$build/wine-run.sh" "$build/host.exe" --screenshot "$(winpath "$filterShot")" --filter "ur" "$(winpath "$sample")"
    TESSALINE_WINEPREFIX=$build/wineprefix-192 \
      "$build/wine-run.sh" "$build/host.exe" --screenshot "$(winpath "$highDpiShot")" "$(winpath "$sample")"
  else
    "$build/wine-run.sh" "$build/host.exe" "$(winpath "$sample")"
  fi
  exit
fi

"$root/tools/setup.sh"
if [ -n "${DISPLAY:-}" ]; then
  "$0" --on-display
else
  rm -f "$shot" "$darkShot" "$highDpiShot" "$queryShot" "$filterShot"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display screenshot
  for picture in "$shot" "$darkShot" "$highDpiShot" "$queryShot" "$filterShot"; do
    [ -f "$picture" ] || { echo "demo: no screenshot was written to $picture" >&2; exit 1; }
  done
  echo "demo: screenshots saved to $shot (light), $darkShot (dark), $highDpiShot (light at 192 DPI), $queryShot (a query's result) and $filterShot (rows filtered by \"ur\")"
fi

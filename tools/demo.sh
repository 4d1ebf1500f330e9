#!/usr/bin/env bash
# Builds everything (installing what is missing) and opens the bundled sample
# database in the host program. Without a display it runs on a virtual one and
# saves a screenshot instead, printing where.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSALINE_BUILD:-$root/build}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
sample=$build/sample.db
shot=$build/demo.png

# Second stage, on the display: make the sample and open it.
if [ "${1:-}" = --on-display ]; then
  rm -f "$sample"
  "$build/wine-run.sh" "$build/mkdb.exe" "$(winpath "$root/sample/sample.sql")" "$(winpath "$sample")"
  if [ "${2:-}" = screenshot ]; then
    "$build/wine-run.sh" "$build/host.exe" --screenshot "$(winpath "$shot")" "$(winpath "$sample")"
  else
    "$build/wine-run.sh" "$build/host.exe" "$(winpath "$sample")"
  fi
  exit
fi

"$root/tools/setup.sh"
if [ -n "${DISPLAY:-}" ]; then
  "$0" --on-display
else
  rm -f "$shot"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display screenshot
  [ -f "$shot" ] || { echo "demo: no screenshot was written" >&2; exit 1; }
  echo "demo: screenshot saved to $shot"
fi

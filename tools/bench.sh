#!/usr/bin/env bash
# Builds everything and runs the benchmark on a virtual display; it prints
# its figures. Optional arguments: the number of rows, the number of runs,
# "stages" for where a load's time goes, "large" for the first rows and the
# open of a table ten times larger, "opens" for the open against the bare
# loop alone, "photos" for the open of a table of large BLOBs alone, and
# "locked" for the first rows and the whole load of a file of about 170 MB
# that another program holds, against a plain copy plus its open, alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSALINE_BUILD:-$root/build}
"$root/tools/setup.sh" >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/wine-run.sh" "$build/bench.exe" "$@"

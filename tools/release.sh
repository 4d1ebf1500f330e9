#!/usr/bin/env bash
# Builds everything (installing what is missing) and packs the archive a user
# installs from: build/dist/Tessaline-<version>.zip, the version being the
# CMake project's. Prints the archive's path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSALINE_BUILD:-$root/build}
"$root/tools/setup.sh"

# Packed afresh every time, and only one version's archive left in dist/.
rm -rf "$build/dist"
cmake --build "$build" --target release
archives=("$build"/dist/Tessaline-*.zip)
[ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ] || { echo "release: no archive was made" >&2; exit 1; }
echo "release: ${archives[0]}"

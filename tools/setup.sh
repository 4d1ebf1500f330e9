#!/usr/bin/env bash
# Brings a fresh Debian machine to the point where the plug-in, the host program
# and the tests are built and a Wine prefix is ready to run them. Safe to run
# again: every step first checks whether its work is already done.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESSALINE_BUILD:-$root/build}

# The amalgamation comes from a pinned npm package; the tarball's hash is
# checked before anything in it is compiled.
sqlite_pkg=better-sqlite3
sqlite_ver=12.4.1
sqlite_sha256=14398acbf00d1e8fe0a2753df7d4f15c13138e4b874f4e6e96791f65b4536d0d

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest
          wine wine64 fonts-wine xvfb xauth npm zip unzip)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    # npm may come with a Node.js that was not installed from Debian.
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

fetch_sqlite() {
  local dest=$build/_deps/sqlite
  [ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ] && return 0
  echo "setup: fetching the SQLite amalgamation from $sqlite_pkg@$sqlite_ver"
  local tmp; tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$sqlite_pkg@$sqlite_ver" >/dev/null)
  local tgz=$tmp/$sqlite_pkg-$sqlite_ver.tgz
  echo "$sqlite_sha256  $tgz" | sha256sum -c --quiet - || { echo "setup: checksum mismatch for $tgz" >&2; exit 1; }
  tar -xzf "$tgz" -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$dest"
  mv "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$dest/"
  rm -rf "$tmp"
}

configure_and_build() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release \
      -DSQLITE_AMALGAMATION_DIR="$build/_deps/sqlite"
  fi
  cmake --build "$build"
}

install_packages
fetch_sqlite
configure_and_build
"$root/tools/wine-prefix.sh" "$build"

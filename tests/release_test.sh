#!/bin/sh
# Runs tools/release.sh as a user would and reads back the archive it made:
# its name, its file list, its pluginst.inf, its readme, and that the DLLs in
# it are the ones the build made, stripped.
# Usage: release_test.sh SOURCE-ROOT BUILD-FOLDER VERSION
set -u
root=${1:?usage: release_test.sh SOURCE-ROOT BUILD-FOLDER VERSION}
build=${2:?usage: release_test.sh SOURCE-ROOT BUILD-FOLDER VERSION}
version=${3:?usage: release_test.sh SOURCE-ROOT BUILD-FOLDER VERSION}

failed=0
fail() { echo "release_test: $*" >&2; failed=1; }

out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT

if ! TESSALINE_BUILD=$build bash "$root/tools/release.sh" >"$out/log" 2>&1; then
  cat "$out/log" >&2
  echo "release_test: tools/release.sh failed" >&2
  exit 1
fi
archive=$build/dist/Tessaline-$version.zip
grep -qxF "release: $archive" "$out/log" || fail "release.sh did not name $archive"
[ -f "$archive" ] || { fail "no $archive"; exit 1; }
unzip -tq "$archive" >/dev/null || fail "the archive does not test intact"

# Every file at the root, where the file manager looks for pluginst.inf.
listed=$(unzip -Z1 "$archive" | sort)
wanted=$(printf '%s\n' Tessaline.wlx64 pluginst.inf readme.txt sqlite3.dll | sort)
[ "$listed" = "$wanted" ] || fail "the archive holds:
$listed
wanted:
$wanted"

mkdir "$out/files"
unzip -q "$archive" -d "$out/files" || { fail "cannot unpack"; exit 1; }
# The build's DLLs without their symbols and debugging records: the same
# exports, imports and resources, nothing else.
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
tables() { "$objdump" -p "$1" | sed -n '/^The Import Tables/,$p'; }
for dll in Tessaline.wlx64 sqlite3.dll; do
  shipped=$out/files/$dll
  "$objdump" -h "$shipped" | grep -q '\.debug' && fail "$dll in the archive carries debugging records"
  [ "$(tables "$shipped")" = "$(tables "$build/$dll")" ] || fail "$dll in the archive differs from the build's in its imports, exports or resources"
  [ "$(stat -c %s "$shipped")" -lt "$(stat -c %s "$build/$dll")" ] || fail "$dll in the archive is not smaller than the build's"
done

# pluginst.inf: the section header on the very first line (no byte order
# mark before it), CR LF line ends, and each key once with its value.
inf=$out/files/pluginst.inf
[ "$(head -c 17 "$inf")" = "$(printf '[plugininstall]\r\n')" ] || fail "pluginst.inf does not start with [plugininstall]"
if tr -d '\r' <"$inf" | cmp -s - "$inf"; then
  fail "pluginst.inf has bare LF line ends"
elif [ "$(tr -d '\r' <"$inf" | wc -l)" -ne "$(grep -c "$(printf '\r')\$" "$inf")" ]; then
  fail "pluginst.inf mixes line ends"
fi
keys=$(tr -d '\r' <"$inf" | sed '1d' | sed -n 's/^\([^=]*\)=.*/\1/p' | sort)
[ "$keys" = "$(printf '%s\n' defaultdir description file type version)" ] || fail "pluginst.inf keys: $(echo $keys)"
value() { tr -d '\r' <"$inf" | sed -n "s/^$1=//p"; }
for pair in "type=wlx" "file=Tessaline.wlx" "defaultdir=Tessaline" "version=$version"; do
  key=${pair%%=*}
  [ "$(value "$key")" = "${pair#*=}" ] || fail "pluginst.inf $key=$(value "$key"), wanted ${pair#*=}"
done
[ -n "$(value description)" ] || fail "pluginst.inf has an empty description"

# readme.txt: filled in, with the license it is given under.
readme=$out/files/readme.txt
grep -q '@[A-Z_]*@' "$readme" && fail "readme.txt has a placeholder left: $(grep -o '@[A-Z_]*@' "$readme" | head -1)"
head -1 "$readme" | grep -qF "Tessaline $version" || fail "readme.txt does not open with the version"
grep -qF "Permission is hereby granted, free of charge" "$readme" || fail "readme.txt lacks the license text"
grep -qF "public domain" "$readme" || fail "readme.txt does not say SQLite is in the public domain"
tr -d '\r' <"$readme" | cmp -s - "$readme" && fail "readme.txt has bare LF line ends"

[ "$failed" -eq 0 ] && echo "release_test: $(basename "$archive"): $(echo $listed)"
exit "$failed"

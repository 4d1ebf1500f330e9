#!/bin/sh
# Checks a built DLL's headers, export and import tables on the build machine.
# Both DLLs must be 64-bit and load on a bare Windows system, so they may
# import nothing but the operating system's own DLLs (no MinGW runtime DLLs).
#   check_dll.sh plugin Tessaline.wlx64
#     the host finds the plug-in by exactly the ten lister functions, and
#     SQLite is only bound at run time, never imported;
#   check_dll.sh engine sqlite3.dll db/sqlite_api.cpp
#     the engine shipped beside the plug-in exports every entry point that
#     the binding in sqlite_api.cpp resolves.
set -u

kind=${1:?usage: check_dll.sh plugin|engine DLL [SQLITE_API_SOURCE]}
dll=${2:?usage: check_dll.sh plugin|engine DLL [SQLITE_API_SOURCE]}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

dump=$("$objdump" -p "$dll") || { echo "check_dll: $objdump failed on $dll" >&2; exit 1; }
failed=0

case $("$objdump" -f "$dll") in
  *"file format pei-x86-64"*) ;;
  *) echo "check_dll: $dll is not a 64-bit Windows DLL" >&2; failed=1 ;;
esac

# The names under "[Ordinal/Name Pointer] Table", up to the next blank line.
exports=$(printf '%s\n' "$dump" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && NF == 0 { exit }
  inside { print $NF }' | sort)

case $kind in
  plugin)
    wanted=$(printf '%s\n' ListCloseWindow ListGetDetectString ListLoad ListLoadNext ListLoadNextW \
      ListLoadW ListSearchText ListSearchTextW ListSendCommand ListSetDefaultParams | sort)
    if [ "$exports" != "$wanted" ]; then
      echo "check_dll: the export table differs from the ten lister functions" >&2
      printf 'exported:\n%s\nwanted:\n%s\n' "$exports" "$wanted" >&2
      failed=1
    fi
    ;;
  engine)
    source=${3:?usage: check_dll.sh engine DLL SQLITE_API_SOURCE}
    wanted=$(grep -o 'SQLITE_ENTRY(sqlite3_[A-Za-z0-9_]*)' "$source" | sed 's/^SQLITE_ENTRY(\(.*\))$/\1/' | sort -u)
    if [ -z "$wanted" ]; then
      echo "check_dll: no entry points found in $source" >&2
      failed=1
    fi
    for name in $wanted; do
      printf '%s\n' "$exports" | grep -qx "$name" || { echo "check_dll: $dll does not export $name" >&2; failed=1; }
    done
    ;;
  *)
    echo "check_dll: unknown kind $kind" >&2
    exit 2
    ;;
esac

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr 'A-Z' 'a-z')
if [ -z "$imports" ]; then
  echo "check_dll: no import table found" >&2
  failed=1
fi
for name in $imports; do
  case $name in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | advapi32.dll | msvcrt.dll | \
    shell32.dll | ole32.dll | oleaut32.dll | shlwapi.dll | uxtheme.dll | ntdll.dll | ucrtbase.dll | \
    api-ms-win-crt-*.dll) ;;
    *)
      echo "check_dll: imports $name, which is not a system DLL" >&2
      failed=1
      ;;
  esac
done

if [ "$failed" -eq 0 ]; then
  echo "check_dll: $(printf '%s\n' "$exports" | wc -l) exports, imports: $(echo $imports)"
fi
exit "$failed"

#!/bin/sh
# Checks the built plug-in's export and import tables: the host finds it by
# exactly the ten lister functions, and it must load on a bare Windows system,
# so it may import nothing but the operating system's own DLLs (no MinGW
# runtime DLLs, and SQLite only bound at run time, never imported).
# Usage: check_dll.sh PATH-TO-Tessaline.wlx64
set -u

dll=${1:?usage: check_dll.sh DLL}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

dump=$("$objdump" -p "$dll") || { echo "check_dll: $objdump failed on $dll" >&2; exit 1; }
failed=0

# The names under "[Ordinal/Name Pointer] Table", up to the next blank line.
exports=$(printf '%s\n' "$dump" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && NF == 0 { exit }
  inside { print $NF }' | sort)
wanted=$(printf '%s\n' ListCloseWindow ListGetDetectString ListLoad ListLoadNext ListLoadNextW \
  ListLoadW ListSearchText ListSearchTextW ListSendCommand ListSetDefaultParams | sort)
if [ "$exports" != "$wanted" ]; then
  echo "check_dll: the export table differs from the ten lister functions" >&2
  printf 'exported:\n%s\nwanted:\n%s\n' "$exports" "$wanted" >&2
  failed=1
fi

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

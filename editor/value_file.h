// Writing a file all or nothing, and telling whether two names are one file.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The bytes go to a new file beside the target, which replaces the target
// only once they are all on the disk: a failure half-way (the disk full, no
// access) leaves the target as it was and no partial file. `produce` hands
// its bytes to the writer in order and returns false when it could not make
// them all (the writer's own failure included). The system's error code, or
// ERROR_SUCCESS; ERROR_CANCELLED when produce failed without a write error.
DWORD WriteFileWhole(const std::wstring& target,
                     const std::function<bool(const std::function<bool(std::string_view)>& write)>& produce);

// What WriteFileWhole writes with; tests put a failing writer here.
extern BOOL(WINAPI* valueFileWrite)(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);

// The file at `path` exists and is one of `files`, by volume and file index,
// so that another name for it (a hard link, a short name, another case, a
// path through another share of it) is found as well.
bool IsOneOf(const std::wstring& path, const std::vector<std::wstring>& files);

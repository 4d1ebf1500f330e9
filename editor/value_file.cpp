/*
 * Writes a file through a temporary one beside it and compares files by their identity on disk.
 * WriteFileWhole creates the temporary, lets the caller produce the bytes into it, flushes and
 * closes it, and only then renames it over the target; an error on the way skips the rename and
 * deletes the temporary. IsOneOf opens each path just long enough to read its volume serial number
 * and file index.
 */
#include "editor/value_file.h"

#include <algorithm>

BOOL(WINAPI* valueFileWrite)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = WriteFile;

namespace {

// Owns the handle. Close resets it, so a second call or the destructor after it does nothing.
struct FileHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~FileHandle() { Close(); }
    void Close()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

// The separator is kept: "C:\a.bin" gives "C:\", whereas "C:" would mean the current folder of
// that drive. A bare name gives ".".
std::wstring FolderOf(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator + 1);
}

bool Identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // No access asked for: the file is only looked at, and opens even while
    // SQLite or another program holds it.
    FileHandle file;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, which CreateFileW otherwise refuses.
    file.handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return file.handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.handle, &info);
}

}  // namespace

DWORD WriteFileWhole(const std::wstring& target,
                     const std::function<bool(const std::function<bool(std::string_view)>& write)>& produce)
{
    wchar_t temporary[MAX_PATH + 1]{};
    // Made in the target's folder, so that the rename stays on one volume.
    if (!GetTempFileNameW(FolderOf(target).c_str(), L"tsl", 0, temporary))
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    {
        // The inner block closes the handle before the rename or delete below; opened with share
        // mode 0, it would block both.
        FileHandle file;
        file.handle = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.handle == INVALID_HANDLE_VALUE) {
            error = GetLastError();
        } else {
            const bool produced = produce([&](std::string_view bytes) {
                while (!bytes.empty()) {
                    // WriteFile takes a 32-bit count, so large pieces are split: 40 MiB goes out
                    // as 16, 16 and 8.
                    const DWORD count = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 24));
                    DWORD written = 0;
                    if (!valueFileWrite(file.handle, bytes.data(), count, &written, nullptr) || written == 0) {
                        error = GetLastError();
                        // A write of zero bytes may leave no error code. Without a substitute the
                        // incomplete file would pass for a success and replace the target.
                        if (error == ERROR_SUCCESS)
                            error = ERROR_WRITE_FAULT;
                        return false;
                    }
                    bytes.remove_prefix(written);
                }
                return true;
            });
            // A write error recorded by the writer takes precedence over the general
            // ERROR_CANCELLED.
            if (!produced && error == ERROR_SUCCESS)
                error = ERROR_CANCELLED;
            if (error == ERROR_SUCCESS && !FlushFileBuffers(file.handle))
                error = GetLastError();
        }
    }
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temporary, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    // GetTempFileNameW has already created the file, so it is removed even when opening it failed.
    if (error != ERROR_SUCCESS)
        DeleteFileW(temporary);
    return error;
}

bool IsOneOf(const std::wstring& path, const std::vector<std::wstring>& files)
{
    BY_HANDLE_FILE_INFORMATION target{};
    // A target that does not exist yet cannot be one of the files.
    if (!Identity(path, target))
        return false;
    for (const std::wstring& file : files) {
        BY_HANDLE_FILE_INFORMATION other{};
        // A listed file that does not exist, such as an absent -wal, simply does not match.
        if (Identity(file, other) && other.dwVolumeSerialNumber == target.dwVolumeSerialNumber &&
            other.nFileIndexHigh == target.nFileIndexHigh && other.nFileIndexLow == target.nFileIndexLow)
            return true;
    }
    return false;
}

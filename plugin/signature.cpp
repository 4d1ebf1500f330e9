#include <windows.h>

#include <cstring>

#include "db/text.h"
#include "plugin/viewer.h"

bool HasSqliteSignature(const std::string& pathUtf8)
{
    static const char signature[16] = "SQLite format 3";  // with its final zero byte

    std::wstring path = Utf8ToWide(pathUtf8.c_str(), -1);
    // Share everything: the file may well be open in the program that writes
    // it, and a viewer must not be refused for that.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char header[16] = {};
    DWORD read = 0;
    BOOL ok = ReadFile(file, header, sizeof header, &read, nullptr);
    CloseHandle(file);
    return ok && read == sizeof header && std::memcmp(header, signature, sizeof header) == 0;
}

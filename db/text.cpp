#include "db/text.h"

#include <windows.h>

#include <cstring>

void AppendUtf8(std::wstring& out, const char* bytes, int count)
{
    if (!bytes || count == 0)
        return;
    if (count < 0)
        count = static_cast<int>(std::strlen(bytes));
    if (count == 0)
        return;
    // No UTF-8 byte yields more than one UTF-16 unit (a four-byte sequence
    // gives two, and each invalid byte at most one U+FFFD), so the decoder can
    // write straight into the string without asking for the size first.
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(count));
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes, count, out.data() + start, count);
    if (units <= 0) {
        out.resize(start);
        units = MultiByteToWideChar(CP_UTF8, 0, bytes, count, nullptr, 0);
        if (units <= 0)
            return;
        out.resize(start + static_cast<size_t>(units));
        units = MultiByteToWideChar(CP_UTF8, 0, bytes, count, out.data() + start, units);
        if (units <= 0)
            units = 0;
    }
    out.resize(start + static_cast<size_t>(units));
}

std::wstring Utf8ToWide(const char* bytes, int count)
{
    std::wstring result;
    AppendUtf8(result, bytes, count);
    return result;
}

std::string WideToUtf8(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string result(static_cast<size_t>(bytes), '\0');
    bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    result.resize(static_cast<size_t>(bytes) - 1);
    return result;
}

std::string AnsiToUtf8(const char* text)
{
    if (!text || !*text)
        return {};
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 1)
        return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units) <= 0)
        return {};
    return WideToUtf8(wide.c_str());
}

#include "db/text.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

size_t DecodeUtf8(const char* bytes, int count, wchar_t* out)
{
    if (!bytes || count <= 0)
        return 0;
    // Nearly all text in a database is ASCII, which the platform decoder
    // handles no faster than any other text. ASCII bytes are widened here,
    // eight at a time while they last; from the first other byte on, the rest
    // goes to the platform decoder. An ASCII byte never belongs to a
    // multi-byte sequence, so cutting there decodes exactly as one call would.
    const size_t total = static_cast<size_t>(count);
    size_t i = 0;
    for (; i + 8 <= total; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, 8);
        if (eight & 0x8080808080808080u)
            break;
        for (size_t k = 0; k < 8; ++k)
            out[i + k] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i + k]));
    }
    for (; i < total && static_cast<unsigned char>(bytes[i]) < 0x80; ++i)
        out[i] = static_cast<wchar_t>(bytes[i]);
    if (i == total)
        return total;
    const int rest = static_cast<int>(total - i);
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes + i, rest, out + i, rest);
    return i + static_cast<size_t>(units > 0 ? units : 0);
}

bool IsAscii(const char* bytes, size_t count)
{
    size_t i = 0;
    uint64_t seen = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, 8);
        seen |= eight;
    }
    for (; i < count; ++i)
        seen |= static_cast<unsigned char>(bytes[i]);
    return (seen & 0x8080808080808080u) == 0;
}

void AppendUtf8(std::wstring& out, const char* bytes, int count)
{
    if (!bytes || count == 0)
        return;
    if (count < 0)
        count = static_cast<int>(std::strlen(bytes));
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(count));
    out.resize(start + DecodeUtf8(bytes, count, out.data() + start));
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

#include "db/render.h"

#include <algorithm>

#include "db/sqlite_api.h"
#include "db/text.h"

namespace {

// Display caps, counted in bytes before decoding. They bound every display
// string, and with the row limit, the memory of one loaded entry.
constexpr int TextTestBytes = 256;
constexpr int TextBlobShown = 1000;
constexpr int HexBlobShown = 64;
constexpr int ValueShown = 3000;

bool IsRejectedByte(unsigned char byte)
{
    return byte <= 0x08 || (byte >= 0x0E && byte <= 0x1F) || byte == 0x7F;
}

void AppendHexBlob(std::wstring& out, const unsigned char* bytes, int size)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    out += L"[BLOB ";
    out += std::to_wstring(size);
    out += L" B] ";
    const int shown = bytes ? std::min(size, HexBlobShown) : 0;
    for (int i = 0; i < shown; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    if (size > HexBlobShown)
        out += L"...";
}

}  // namespace

std::string QuoteIdentifier(std::string_view name)
{
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

bool BlobLooksLikeText(const unsigned char* bytes, int size)
{
    if (size <= 0 || !bytes)
        return false;
    const int tested = std::min(size, TextTestBytes);
    return std::none_of(bytes, bytes + tested, IsRejectedByte);
}

void AppendColumnValue(std::wstring& out, sqlite3_stmt* statement, int column)
{
    switch (sqlite.sqlite3_column_type(statement, column)) {
    case SqliteNull:
        // Indistinguishable from the TEXT value "NULL", by design: the grid
        // shows values, not storage classes.
        out += L"NULL";
        return;
    case SqliteBlob: {
        // Size first, then the pointer, as SQLite's documentation advises.
        const int size = sqlite.sqlite3_column_bytes(statement, column);
        const auto* bytes = static_cast<const unsigned char*>(sqlite.sqlite3_column_blob(statement, column));
        if (BlobLooksLikeText(bytes, size))
            AppendUtf8(out, reinterpret_cast<const char*>(bytes), std::min(size, TextBlobShown));
        else
            AppendHexBlob(out, bytes, size);
        return;
    }
    default: {
        // Text first, then the size, so that the size is that of the UTF-8
        // text; numbers thus show exactly as SQLite prints them. A cut inside
        // a multi-byte character ends the text in U+FFFD.
        const auto* text = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(statement, column));
        const int size = sqlite.sqlite3_column_bytes(statement, column);
        if (text)
            AppendUtf8(out, text, std::min(size, ValueShown));
        return;
    }
    }
}

std::wstring RenderColumnValue(sqlite3_stmt* statement, int column)
{
    std::wstring text;
    AppendColumnValue(text, statement, column);
    return text;
}

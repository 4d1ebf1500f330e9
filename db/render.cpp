/*
 * Turns a column of the current SQLite row into bounded display text, and quotes names for SQL.
 * Reading classifies the value and caps the bytes to look at, keeping a pointer instead of a copy;
 * writing then decodes or hex-dumps from that pointer. The caller must therefore provide room for
 * maxUnits before writing, and write before the statement steps on. RenderColumnValue runs both
 * steps into a string of its own.
 */
#include "db/render.h"

#include <algorithm>

#include "db/sqlite_api.h"
#include "db/text.h"

namespace {

constexpr int TextTestBytes = BlobTestedBytes;
constexpr int TextBlobShown = TextBlobShownBytes;
constexpr int HexBlobShown = HexBlobShownBytes;
constexpr int ValueShown = ValueShownBytes;

// Bytes from 0x80 up pass, so multi-byte UTF-8 does not make a BLOB look binary.
bool IsRejectedByte(unsigned char byte)
{
    return byte <= 0x08 || (byte >= 0x0E && byte <= 0x1F) || byte == 0x7F;
}

constexpr wchar_t NullText[] = L"NULL";

// "[BLOB " size " B] ", up to 64 bytes in hex, and "..." when there are more.
constexpr size_t HexBlobMaxUnits = 6 + 11 + 4 + 2 * HexBlobShown + 3;

// Writes no terminator and returns the units written: the three bytes 01 AB FF give "[BLOB 3 B]
// 01ABFF", 17 units.
size_t WriteHexBlob(const ColumnValue& value, wchar_t* out)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.bytes);
    wchar_t* p = out;
    for (const wchar_t* s = L"[BLOB "; *s; ++s)
        *p++ = *s;
    wchar_t number[16];
    int length = 0;
    // Digits come out lowest first and are copied backwards below. The length test makes an empty
    // BLOB print "0" instead of nothing.
    for (unsigned n = static_cast<unsigned>(value.size); length == 0 || n; n /= 10)
        number[length++] = static_cast<wchar_t>(L'0' + n % 10);
    while (length)
        *p++ = number[--length];
    for (const wchar_t* s = L" B] "; *s; ++s)
        *p++ = *s;
    // With a null pointer only the size is written, and no byte is read.
    const int shown = bytes ? std::min(value.size, HexBlobShown) : 0;
    for (int i = 0; i < shown; ++i) {
        *p++ = digits[bytes[i] >> 4];
        *p++ = digits[bytes[i] & 0x0F];
    }
    if (value.size > HexBlobShown) {
        for (int i = 0; i < 3; ++i)
            *p++ = L'.';
    }
    return static_cast<size_t>(p - out);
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

// The caps depend on the kind: of 5000 bytes, TEXT keeps 3000 and a text-like BLOB 1000, or fewer
// when the head is shorter.
ColumnValue HeadColumnValue(int storageClass, const char* head, int headBytes, int size)
{
    ColumnValue value;
    value.kind = ColumnValue::Kind::Text;
    value.bytes = head;
    value.valueBytes = size;
    if (storageClass != SqliteBlob) {
        value.size = std::min({size, headBytes, ValueShown});
    } else if (BlobLooksLikeText(reinterpret_cast<const unsigned char*>(head), std::min(size, headBytes))) {
        value.size = std::min({size, headBytes, TextBlobShown});
    } else {
        value.kind = ColumnValue::Kind::HexBlob;
        // The whole size stays here because the label prints it and the dots depend on it. The
        // head's length is not kept, so the head must hold the first min(size, 64) bytes.
        value.size = size;
        value.maxUnits = HexBlobMaxUnits;
        return value;
    }
    // One unit per byte is enough: UTF-8 sequences of one to three bytes become one UTF-16 unit,
    // and those of four become two.
    value.maxUnits = static_cast<size_t>(value.size);
    return value;
}

ColumnValue ReadColumnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite.sqlite3_column_type(statement, column)) {
    case SqliteNull: {
        // Indistinguishable from the TEXT value "NULL", by design: the grid
        // shows values, not storage classes.
        ColumnValue value;
        value.maxUnits = 4;
        return value;
    }
    case SqliteBlob: {
        // Size first, then the pointer, as SQLite's documentation advises.
        const int size = sqlite.sqlite3_column_bytes(statement, column);
        return HeadColumnValue(SqliteBlob, static_cast<const char*>(sqlite.sqlite3_column_blob(statement, column)),
                               size, size);
    }
    default: {
        // Text first, then the size, so that the size is that of the UTF-8
        // text; numbers thus show exactly as SQLite prints them. A cut inside
        // a multi-byte character ends the text in U+FFFD.
        const auto* text = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(statement, column));
        // A null text pointer gives an empty Text value, not the word NULL.
        const int size = text ? sqlite.sqlite3_column_bytes(statement, column) : 0;
        return HeadColumnValue(SqliteText, text, size, size);
    }
    }
}

size_t WriteDisplayText(const ColumnValue& value, wchar_t* out)
{
    switch (value.kind) {
    case ColumnValue::Kind::Null:
        std::copy(NullText, NullText + 4, out);
        return 4;
    case ColumnValue::Kind::HexBlob:
        return WriteHexBlob(value, out);
    case ColumnValue::Kind::Text:
        break;
    }
    return DecodeUtf8(value.bytes, value.size, out);
}

bool OneByteDisplayText(const ColumnValue& value, std::string_view& characters)
{
    if (value.kind == ColumnValue::Kind::Null) {
        characters = "NULL";
        return true;
    }
    if (value.kind != ColumnValue::Kind::Text || (value.size > 0 && !IsAscii(value.bytes, static_cast<size_t>(value.size))))
        return false;
    characters = value.size > 0 ? std::string_view(value.bytes, static_cast<size_t>(value.size)) : std::string_view();
    return true;
}

bool DisplayTextMayBeCut(std::wstring_view text)
{
    // A UTF-16 unit takes at most three bytes in UTF-8, so 999 units reach at most 2997 and need
    // no conversion. Empty text also ends here.
    if (text.size() * 3 < static_cast<size_t>(ValueShown))
        return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    return bytes >= ValueShown;
}

std::wstring RenderColumnValue(sqlite3_stmt* statement, int column)
{
    const ColumnValue value = ReadColumnValue(statement, column);
    std::wstring text(value.maxUnits, L'\0');
    // The string starts at the upper bound and shrinks to the units really written.
    text.resize(WriteDisplayText(value, text.data()));
    return text;
}

// The border between SQL and what the user sees: quoting names for generated
// SQL, and the one rule by which values become display strings.
#pragma once

#include <string>
#include <string_view>

struct sqlite3_stmt;

// The name in double quotes, inner double quotes doubled. Works on bytes,
// which is safe for UTF-8: 0x22 never occurs inside a multi-byte sequence.
std::string QuoteIdentifier(std::string_view name);

// Display caps, counted in bytes before decoding. They bound every display
// string, and with the row limit, the memory of one loaded entry. No display
// text depends on more of a value than its first ValueShownBytes and, for a
// BLOB, its size.
inline constexpr int BlobTestedBytes = 256;    // the text-like test looks this far
inline constexpr int TextBlobShownBytes = 1000;
inline constexpr int HexBlobShownBytes = 64;
inline constexpr int ValueShownBytes = 3000;

// A BLOB is shown as text when it is not empty and none of its first 256
// bytes is a control byte other than tab, line feed, vertical tab, form feed
// and carriage return.
bool BlobLooksLikeText(const unsigned char* bytes, int size);

// A text value's display string may have been cut at the display cap: it
// re-encodes to at least the cap's bytes (a cut inside a character leaves
// U+FFFD, which takes three). A value of exactly the cap's size reads so too.
bool DisplayTextMayBeCut(std::wstring_view text);

// The display text of one column of the statement's current row.
std::wstring RenderColumnValue(sqlite3_stmt* statement, int column);

// The same in two steps, for the loader, which writes display texts straight
// into its store: ReadColumnValue takes what SQLite holds for the column, and
// says how many UTF-16 units its display text may take at most; then
// WriteDisplayText writes that text into room of that size. The value's bytes
// belong to the statement and stay valid until it steps again.
struct ColumnValue {
    enum class Kind { Null, Text, HexBlob } kind = Kind::Null;
    const char* bytes = nullptr;
    int size = 0;        // Text: the bytes to decode; HexBlob: the whole BLOB's size
    int valueBytes = 0;  // the whole value's size in bytes, whatever of it is shown
    size_t maxUnits = 0;  // the most units WriteDisplayText writes
};
ColumnValue ReadColumnValue(sqlite3_stmt* statement, int column);
// The same for a TEXT or BLOB value (storageClass) of `size` bytes known by
// its head alone: `head` holds its first min(size, ValueShownBytes) bytes, or
// for a BLOB at least min(size, BlobTestedBytes) and, when those pass the
// text-like test, min(size, TextBlobShownBytes). The head must outlive the
// text's writing.
ColumnValue HeadColumnValue(int storageClass, const char* head, int headBytes, int size);
size_t WriteDisplayText(const ColumnValue& value, wchar_t* out);
// The display text at one byte a character, when it is that already: NULL,
// and text all of ASCII, which is most of what a database holds. False for
// any other value, whose text WriteDisplayText makes.
bool OneByteDisplayText(const ColumnValue& value, std::string_view& characters);

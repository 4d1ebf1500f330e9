// The border between SQL and what the user sees: quoting names for generated
// SQL, and the one rule by which values become display strings.
#pragma once

#include <string>
#include <string_view>

struct sqlite3_stmt;

// The name in double quotes, inner double quotes doubled. Works on bytes,
// which is safe for UTF-8: 0x22 never occurs inside a multi-byte sequence.
std::string QuoteIdentifier(std::string_view name);

// A BLOB is shown as text when it is not empty and none of its first 256
// bytes is a control byte other than tab, line feed, vertical tab, form feed
// and carriage return.
bool BlobLooksLikeText(const unsigned char* bytes, int size);

// The display text of one column of the statement's current row.
std::wstring RenderColumnValue(sqlite3_stmt* statement, int column);

// The same, appended to out: the loader renders every cell into one buffer.
void AppendColumnValue(std::wstring& out, sqlite3_stmt* statement, int column);

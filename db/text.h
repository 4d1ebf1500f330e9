// The three text conversions every part of the viewer uses. The user sees
// UTF-16; SQLite, SQL text and the database path are UTF-8; the ANSI code page
// is met only at the ANSI exports. None of them reports an error: undecodable
// input becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>

// count < 0: up to the first NUL byte. With an explicit count, NUL bytes in the
// range are kept as U+0000. Null or empty input gives the empty string.
std::wstring Utf8ToWide(const char* bytes, int count);

// Utf8ToWide appended to out, for callers that reuse one buffer.
void AppendUtf8(std::wstring& out, const char* bytes, int count);

// Utf8ToWide of exactly count bytes (count >= 0) written to out, which has room
// for count units: no UTF-8 byte yields more than one UTF-16 unit. Returns the
// number of units written.
size_t DecodeUtf8(const char* bytes, int count, wchar_t* out);
// Whether all `count` bytes are ASCII: as UTF-8 they are the same characters,
// one byte each.
bool IsAscii(const char* bytes, size_t count);

// NUL-terminated UTF-16 to UTF-8 without terminator; unpaired surrogates
// become U+FFFD.
std::string WideToUtf8(const wchar_t* text);

// NUL-terminated text in the process's ANSI code page to UTF-8.
std::string AnsiToUtf8(const char* text);

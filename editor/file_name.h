// The name the Save dialog suggests for a value: where it came from, and an
// extension told by its first bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How many of the value's first bytes ExtensionFor looks at.
inline constexpr size_t SniffedBytes = 64;

// "png", "json", "txt", "bin"... from the storage class and the first bytes.
std::wstring ExtensionFor(int type, std::string_view head);

// "<entry>-<column>-<row>.<extension>", with the characters a file name may
// not hold made "_".
std::wstring SuggestedFileName(const std::wstring& entry, const std::wstring& column, int64_t row,
                               const std::wstring& extension);

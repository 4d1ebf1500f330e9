// Which loaded rows a filter text keeps: those of which some cell's display
// text contains it, ignoring case as the host's find does. Cell by cell: a
// filter never matches across two cells.
#pragma once

#include <cstddef>
#include <array>
#include <string>
#include <string_view>

#include "ui/latin_map.h"

struct RowStore;
struct ViewerInstance;

// The filter text as it is compared: lowered as the find lowers.
std::wstring LoweredFilter(std::wstring_view text);

// Row `row` of `rows` holds `lowered` in one of its cells. `buffer` is reused
// from row to row.
bool RowMatches(const RowStore& rows, size_t row, const std::wstring& lowered, std::wstring& buffer);

// The same over rows whose cells are all kept at one byte a character
// (most rows of most files): searched in their bytes where they lie, each
// byte lowered through a table, with exactly the answers of RowMatches,
// which it falls back to for any other row, or wherever the table would not
// give them.
struct OneByteFilter {
    explicit OneByteFilter(const std::wstring& lowered);
    bool Matches(const RowStore& rows, size_t row, const std::wstring& lowered, std::wstring& wide) const;

    LatinMap map;
    bool usable = false;
    std::string text;  // the lowered filter, a byte a character
    // Bit 1: the byte lowers to the text's first character; bit 2: to its
    // second (every byte, for a text of one character). Two bytes that must
    // agree before the rest is compared make false starts rare, and a row
    // is read once, never copied.
    std::array<unsigned char, 256> opens{};
    // The bytes of each of those two sets, where each has one or two (a
    // letter and its capital, say): sixteen places are then tested at once.
    bool blocks = false;
    std::array<unsigned char, 2> firstBytes{}, secondBytes{};
};

// A filter is applied: the grid shows only the rows it keeps.
bool FilterActive(const ViewerInstance& viewer);

// Answers the filter for the rows of ShownRows that have none yet.
void MatchNewRows(ViewerInstance& viewer);

// Drops from the display order the rows the filter leaves out.
void FilterOrder(ViewerInstance& viewer);

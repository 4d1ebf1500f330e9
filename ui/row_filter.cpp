#include "ui/row_filter.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "db/row_store.h"
#include "viewer/instance.h"

std::wstring LoweredFilter(std::wstring_view text)
{
    std::wstring lowered(text);
    // CharLowerBuffW maps by the user's locale, as the find does.
    if (!lowered.empty())
        CharLowerBuffW(lowered.data(), static_cast<DWORD>(lowered.size()));
    return lowered;
}

bool RowMatches(const RowStore& rows, size_t row, const std::wstring& lowered, std::wstring& buffer)
{
    // The row's cells side by side, each ended by U+0000: lowered in one call
    // and searched once, and since the filter holds no U+0000 no match can
    // reach from one cell into the next.
    buffer.clear();
    for (size_t column = 0; column < rows.columnCount; ++column) {
        AppendCellText(rows, row, column, buffer);
        buffer += L'\0';
    }
    if (!buffer.empty())
        CharLowerBuffW(buffer.data(), static_cast<DWORD>(buffer.size()));
    return buffer.find(lowered) != std::wstring::npos;
}

namespace {

constexpr size_t LongText = 4;

bool HoldsShort(std::string_view haystack, std::string_view needle)
{
    const char* at = haystack.data();
    const char* const end = at + haystack.size();
    while (static_cast<size_t>(end - at) >= needle.size()) {
        at = static_cast<const char*>(std::memchr(at, needle[0], static_cast<size_t>(end - at) - needle.size() + 1));
        if (!at)
            return false;
        if (std::memcmp(at, needle.data(), needle.size()) == 0)
            return true;
        ++at;
    }
    return false;
}

// The lowered text at a byte a character, where each of its units is one.
std::string OneByteText(const std::wstring& lowered)
{
    std::string text;
    for (wchar_t c : lowered)
        text += static_cast<char>(c);
    return text;
}

}  // namespace

OneByteFilter::OneByteFilter(const std::wstring& lowered)
    : map(MakeLatinMap(false)),
      // Where the user's locale lowers a character out of one byte, or the
      // text itself is out of it, every row goes the way above.
      usable(map.closed &&
             std::all_of(lowered.begin(), lowered.end(), [](wchar_t c) { return c != 0 && c <= 0xFF; })),
      text(OneByteText(lowered)),
      searcher(text.begin(), text.end())
{
}

bool OneByteFilter::Matches(const RowStore& rows, size_t row, const std::wstring& lowered, std::wstring& wide)
{
    // A row with a UTF-16 cell is compared as UTF-16.
    size_t length = rows.columnCount;
    for (size_t column = 0; column < rows.columnCount; ++column) {
        std::string_view cell;
        if (!usable || !OneByteCellText(rows, row, column, cell))
            return RowMatches(rows, row, lowered, wide);
        length += cell.size();
    }
    bytes.resize(length);
    char* at = bytes.data();
    for (size_t column = 0; column < rows.columnCount; ++column) {
        std::string_view cell;
        OneByteCellText(rows, row, column, cell);
        at = std::transform(cell.begin(), cell.end(), at,
                            [&](char c) { return static_cast<char>(map.to[static_cast<unsigned char>(c)]); });
        *at++ = '\0';
    }
    // A short text is found fastest by looking for its first byte with the
    // library's memchr (string_view's find compares byte by byte); a longer
    // one skips ahead by what it cannot be.
    if (text.size() < LongText)
        return HoldsShort(bytes, text);
    return std::search(bytes.cbegin(), bytes.cend(), searcher) != bytes.cend();
}

bool FilterActive(const ViewerInstance& viewer) { return !viewer.filterText.empty(); }

void MatchNewRows(ViewerInstance& viewer)
{
    if (!FilterActive(viewer))
        return;
    const RowStore& rows = ShownRows(viewer);
    const std::wstring lowered = LoweredFilter(viewer.filterText);
    OneByteFilter filter(lowered);
    std::wstring buffer;
    for (size_t row = viewer.filterMatches.size(); row < RowCount(rows); ++row)
        viewer.filterMatches.push_back(filter.Matches(rows, row, lowered, buffer) ? 1 : 0);
}

void FilterOrder(ViewerInstance& viewer)
{
    if (!FilterActive(viewer))
        return;
    MatchNewRows(viewer);
    std::erase_if(viewer.order, [&](int32_t row) {
        return static_cast<size_t>(row) >= viewer.filterMatches.size() || !viewer.filterMatches[static_cast<size_t>(row)];
    });
}

#include "ui/row_filter.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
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

OneByteFilter::OneByteFilter(const std::wstring& lowered)
{
    // The lowering of U+0000..U+00FF, asked of the same call once: where the
    // user's locale takes one of them out of that range, or the text itself
    // is out of it, every row goes the way above.
    std::wstring all(256, L'\0');
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<wchar_t>(i);
    CharLowerBuffW(all.data(), static_cast<DWORD>(all.size()));
    usable = std::all_of(all.begin(), all.end(), [](wchar_t c) { return c <= 0xFF; }) &&
             std::all_of(lowered.begin(), lowered.end(), [](wchar_t c) { return c != 0 && c <= 0xFF; });
    if (!usable)
        return;
    for (size_t i = 0; i < all.size(); ++i)
        lower[i] = static_cast<char>(all[i]);
    text.assign(lowered.begin(), lowered.end());  // each unit <= U+00FF, one byte
}

bool OneByteFilter::Matches(const RowStore& rows, size_t row, const std::wstring& lowered, std::wstring& wide)
{
    // A row with a UTF-16 cell is compared as UTF-16.
    bytes.clear();
    for (size_t column = 0; column < rows.columnCount; ++column) {
        std::string_view cell;
        if (!usable || !OneByteCellText(rows, row, column, cell))
            return RowMatches(rows, row, lowered, wide);
        for (char c : cell)
            bytes += lower[static_cast<uint8_t>(c)];
        bytes += '\0';
    }
    return std::string_view(bytes).find(text) != std::string_view::npos;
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

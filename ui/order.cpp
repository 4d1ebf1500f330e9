#include "ui/order.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/column_width.h"
#include "ui/row_filter.h"
#include "viewer/instance.h"

namespace {

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - (L'a' - L'A') : c; }

int CompareText(std::wstring_view x, std::wstring_view y)
{
    // Ordinal on UTF-16 units after the system's simple upper-casing: the
    // same answer in every locale. The comparison goes unit by unit, so the
    // ASCII prefix that most cells consist of is compared here, where the
    // upper-casing is known, and only the rest from the first other unit on
    // is left to the system. A text sort of half a million rows otherwise
    // spends most of its time in the call.
    const size_t common = std::min(x.size(), y.size());
    size_t i = 0;
    for (; i < common && x[i] < 0x80 && y[i] < 0x80; ++i) {
        const wchar_t a = AsciiUpper(x[i]), b = AsciiUpper(y[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (i == x.size() || i == y.size())
        return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
    // Lengths are passed: display strings may hold U+0000.
    const int result = CompareStringOrdinal(x.data() + i, static_cast<int>(x.size() - i), y.data() + i,
                                            static_cast<int>(y.size() - i), TRUE);
    return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}

int CompareNumbers(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }

int CompareCellTexts(std::wstring_view x, std::optional<double> xNumber, std::wstring_view y,
                     std::optional<double> yNumber)
{
    if (xNumber && yNumber)
        return CompareNumbers(*xNumber, *yNumber);
    return CompareText(x, y);
}

// One row of a sort, with its cell parsed once for the whole sort. The
// items themselves are sorted, not indices into them, so that the merge
// passes run through memory in order; the leading ASCII units, upper-cased
// one per byte, and the text's length decide most comparisons without
// reaching the cell's text, which the store may have to widen first.
struct SortItem {
    uint64_t prefix[2] = {0, 0};  // big-endian, unused bytes zero
    double number = 0;
    int32_t row = 0;
    uint16_t length = 0;  // in units; UINT16_MAX for this or longer
    uint8_t prefixLength = 0;
    bool isNumber = false;
};

constexpr unsigned PrefixUnits = 16;

SortItem MakeSortItem(std::wstring_view text, int32_t row)
{
    SortItem item;
    item.row = row;
    item.length = static_cast<uint16_t>(std::min<size_t>(text.size(), UINT16_MAX));
    if (const std::optional<double> number = ParseNumber(text)) {
        item.isNumber = true;
        item.number = *number;
    }
    while (item.prefixLength < PrefixUnits && item.prefixLength < text.size() && text[item.prefixLength] < 0x80) {
        const uint64_t unit = AsciiUpper(text[item.prefixLength]);
        item.prefix[item.prefixLength / 8] |= unit << (56 - 8 * (item.prefixLength % 8));
        ++item.prefixLength;
    }
    return item;
}

// The first `known` bytes of the two prefixes: -1, 0 or 1.
int ComparePrefixes(const SortItem& x, const SortItem& y, unsigned known)
{
    for (unsigned word = 0; word < 2 && known > 8 * word; ++word) {
        const unsigned bytes = std::min(known - 8 * word, 8u);
        const uint64_t mask = bytes == 8 ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * bytes));
        const uint64_t a = x.prefix[word] & mask, b = y.prefix[word] & mask;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// Buffers for the two cells of a comparison that are kept one byte each.
struct CompareBuffers {
    std::wstring x, y;
};

// What CompareCells gives for the two rows' cells.
int CompareSortItems(const SortItem& x, const SortItem& y, const RowStore& rows, size_t column,
                     CompareBuffers& buffers)
{
    if (x.isNumber && y.isNumber)
        return CompareNumbers(x.number, y.number);
    // Equal leading units leave the decision to the rest of the texts; a
    // text that ends there comes first, or is equal to one that ends too.
    const unsigned known = std::min(x.prefixLength, y.prefixLength);
    if (const int result = ComparePrefixes(x, y, known))
        return result;
    const bool xEnds = x.length == known, yEnds = y.length == known;
    if (xEnds || yEnds)
        return xEnds && yEnds ? 0 : xEnds ? -1 : 1;
    return CompareText(CellText(rows, static_cast<size_t>(x.row), column, buffers.x).substr(known),
                       CellText(rows, static_cast<size_t>(y.row), column, buffers.y).substr(known));
}

}  // namespace

bool CompareCells(std::wstring_view x, std::wstring_view y, bool ascending)
{
    const int result = CompareCellTexts(x, ParseNumber(x), y, ParseNumber(y));
    return ascending ? result < 0 : result > 0;
}

void SortRows(const RowStore& rows, size_t column, bool ascending, std::vector<int32_t>& order)
{
    const size_t count = RowCount(rows);
    std::vector<SortItem> items;
    items.reserve(count);
    CompareBuffers buffers;
    for (size_t i = 0; i < count; ++i)
        items.push_back(MakeSortItem(CellText(rows, i, column, buffers.x), static_cast<int32_t>(i)));
    // Stable, and each sort starts from load order: equal cells keep their
    // load order in both directions, and an earlier sort never acts as a
    // secondary key.
    std::stable_sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
        const int result = CompareSortItems(a, b, rows, column, buffers);
        return ascending ? result < 0 : result > 0;
    });
    order.resize(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = items[i].row;
}

namespace {

// Every loaded row, in the order shown before a filter.
void MakeWholeOrder(ViewerInstance& viewer)
{
    // The viewer's own reload by keys gave the order with the rows; rows
    // SQLite sorted came in the order they are shown in.
    if (viewer.databaseOrder.column >= 0 && !viewer.sqliteOrder)
        return;
    std::vector<int32_t>& order = viewer.wholeOrder;
    const size_t count = RowCount(viewer.rows);
    order.resize(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = static_cast<int32_t>(i);

    const int column = viewer.sortColumn;
    if (column < 0 || static_cast<size_t>(column) >= viewer.rows.columnCount || viewer.databaseOrder.column >= 0)
        return;
    SortRows(viewer.rows, static_cast<size_t>(column), viewer.sortAscending, order);
}

}  // namespace

void RebuildOrder(ViewerInstance& viewer)
{
    MakeWholeOrder(viewer);
    RefilterOrder(viewer);
}

void RefilterOrder(ViewerInstance& viewer)
{
    viewer.order = viewer.wholeOrder;
    FilterOrder(viewer);
}

void ShowSortArrows(ViewerInstance& viewer)
{
    HWND header = HeaderOf(viewer.grid);
    const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    // In load order the arrow stands on "#": load order is always ascending.
    const int arrowItem = viewer.sortColumn + 1;
    // Only the items whose arrow changes are written, at most two on a
    // click: writing every item costs seconds on a table of thousands of
    // columns.
    for (int i = 0; i < count; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item)))
            continue;
        int format = item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == arrowItem)
            format |= viewer.sortAscending ? HDF_SORTUP : HDF_SORTDOWN;
        if (format == item.fmt)
            continue;
        item.fmt = format;
        SendMessageW(header, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
}

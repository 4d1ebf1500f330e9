#include "ui/order.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "plugin/instance.h"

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

// One cell of the sort column, parsed once for the whole sort. Comparing two
// keys gives exactly what CompareCells gives for their texts.
struct SortKey {
    std::wstring_view text;
    std::optional<double> number;
};

int CompareKeys(const SortKey& x, const SortKey& y)
{
    if (x.number && y.number)
        return CompareNumbers(*x.number, *y.number);
    return CompareText(x.text, y.text);
}

}  // namespace

bool CompareCells(std::wstring_view x, std::wstring_view y, bool ascending)
{
    const int result = CompareKeys({x, ParseNumber(x)}, {y, ParseNumber(y)});
    return ascending ? result < 0 : result > 0;
}

void RebuildOrder(ViewerInstance& viewer)
{
    const size_t count = RowCount(viewer.rows);
    viewer.order.resize(count);
    for (size_t i = 0; i < count; ++i)
        viewer.order[i] = static_cast<int32_t>(i);

    const int column = viewer.sortColumn;
    const bool ascending = viewer.sortAscending;
    if (column < 0 || static_cast<size_t>(column) >= viewer.rows.columnCount)
        return;

    std::vector<SortKey> keys(count);
    for (size_t i = 0; i < count; ++i) {
        keys[i].text = CellText(viewer.rows, i, static_cast<size_t>(column));
        keys[i].number = ParseNumber(keys[i].text);
    }
    // Stable, and each sort starts from load order: equal cells keep their
    // load order in both directions, and an earlier sort never acts as a
    // secondary key.
    std::stable_sort(viewer.order.begin(), viewer.order.end(), [&](int32_t a, int32_t b) {
        const int result = CompareKeys(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
        return ascending ? result < 0 : result > 0;
    });
}

void ShowSortArrows(ViewerInstance& viewer)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(viewer.grid, LVM_GETHEADER, 0, 0));
    const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    // In load order the arrow stands on "#": load order is always ascending.
    const int arrowItem = viewer.sortColumn + 1;
    for (int i = 0; i < count; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == arrowItem)
            item.fmt |= viewer.sortAscending ? HDF_SORTUP : HDF_SORTDOWN;
        SendMessageW(header, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
}

void HandleColumnClick(ViewerInstance& viewer, int gridColumn)
{
    const int column = gridColumn - 1;
    if (column < 0) {
        viewer.sortColumn = -1;
        viewer.sortAscending = true;
    } else if (column == viewer.sortColumn) {
        viewer.sortAscending = !viewer.sortAscending;
    } else {
        viewer.sortColumn = column;
        viewer.sortAscending = true;
    }

    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    RebuildOrder(viewer);
    ShowSortArrows(viewer);
    // The rows under the selection are others now; the selected cell keeps
    // its display position on purpose.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    SendMessageW(viewer.grid, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    InvalidateRect(viewer.grid, nullptr, TRUE);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

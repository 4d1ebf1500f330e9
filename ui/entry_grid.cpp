#include "ui/entry_grid.h"

#include <commctrl.h>

#include <algorithm>

#include "look/dpi.h"
#include "ui/column_width.h"
#include "ui/order.h"
#include "ui/row_filter.h"
#include "ui/status_line.h"
#include "viewer/instance.h"

namespace {

constexpr int RowNumberWidth = 60;  // at 96 DPI

void AddGridColumns(const ViewerInstance& viewer)
{
    // The list view left-aligns its column 0 whatever its format says. A
    // throw-away column 0 is inserted first and deleted last, which leaves
    // "#" at 0 with the alignment it was given.
    InsertGridColumn(viewer.grid, 0, L"", LVCFMT_LEFT, 0);
    InsertGridColumn(viewer.grid, 1, L"#", LVCFMT_RIGHT, Scaled(RowNumberWidth, viewer.dpi));
    AddDataColumns(viewer, 2);
    SendColumnMessage(viewer.grid, LVM_DELETECOLUMN, 0, 0);
}

// The order of a load under way is the load order, grown with the rows; a
// filter typed meanwhile lets only the rows it keeps in.
void GrowOrder(ViewerInstance& viewer, size_t rows)
{
    if (FilterActive(viewer)) {
        const size_t from = viewer.filterMatches.size();
        MatchNewRows(viewer);
        for (size_t i = from; i < viewer.filterMatches.size(); ++i) {
            if (viewer.filterMatches[i])
                viewer.order.push_back(static_cast<int32_t>(i));
        }
        return;
    }
    for (size_t i = viewer.order.size(); i < rows; ++i)
        viewer.order.push_back(static_cast<int32_t>(i));
}

// Automatic sizing asks for the text of every item the grid holds, and some
// list views measure them all: with half a million rows that alone would take
// minutes. The columns are sized to the first page, the rows the user sees,
// and only then is the grid given its full count.
void ShowColumnsSizedTo(ViewerInstance& viewer, size_t firstPage)
{
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, std::min(viewer.order.size(), firstPage), 0);
    AddGridColumns(viewer);
}

}  // namespace

// Columns go from the last: deleting the first moves every column after it,
// which over a table of thousands of columns adds up to seconds.
void ClearGrid(HWND grid)
{
    SendMessageW(grid, WM_SETREDRAW, FALSE, 0);
    SendMessageW(grid, LVM_SETITEMCOUNT, 0, 0);
    HWND header = HeaderOf(grid);
    for (LRESULT count; (count = SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) > 0;) {
        if (!SendColumnMessage(grid, LVM_DELETECOLUMN, static_cast<WPARAM>(count - 1), 0))
            break;
    }
}

size_t FirstPageRows(HWND grid)
{
    return static_cast<size_t>(std::max<LRESULT>(SendMessageW(grid, LVM_GETCOUNTPERPAGE, 0, 0), 0)) + 1;
}

void ShowEntry(ViewerInstance& viewer)
{
    RebuildOrder(viewer);
    ShowColumnsSizedTo(viewer, FirstPageRows(viewer.grid));
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, viewer.order.size(), 0);
    ShowSortArrows(viewer);
    SendMessageW(viewer.grid, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(viewer.grid, nullptr, TRUE);
    ShowStatus(viewer, EntryStatusText(viewer));
}

void ShowRestOfEntry(ViewerInstance& viewer)
{
    RebuildOrder(viewer);
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, viewer.order.size(), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    ShowSortArrows(viewer);
    ShowStatus(viewer, EntryStatusText(viewer));
}

void ShowFirstRows(ViewerInstance& viewer, const LoadedEntry& loaded, size_t firstPage)
{
    viewer.columnNames = loaded.columnNames;
    viewer.readingRows = &loaded.rows;
    GrowOrder(viewer, RowCount(loaded.rows));
    ShowColumnsSizedTo(viewer, firstPage);
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, viewer.order.size(), 0);
    ShowSortArrows(viewer);
    SendMessageW(viewer.grid, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(viewer.grid, nullptr, TRUE);
    ShowStatus(viewer, LoadProgressText(viewer.order.size()));
    // The load goes on at once; the rows are painted before it does.
    UpdateWindow(viewer.window);
    UpdateWindow(viewer.grid);
    UpdateWindow(viewer.statusLine);
}

void ShowMoreRows(ViewerInstance& viewer, size_t rowsRead)
{
    GrowOrder(viewer, rowsRead);
    // Neither the view nor the selection moves; only the scroll bar and any
    // new rows in sight are painted.
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, viewer.order.size(), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    ShowLoadCount(viewer, rowsRead);
}

void ShowLoadCount(ViewerInstance& viewer, size_t rowsRead)
{
    ShowStatus(viewer, LoadProgressText(rowsRead));
    // Painted now, not when the queue next has nothing more urgent.
    UpdateWindow(viewer.statusLine);
}

#include "ui/column_click.h"

#include <windows.h>
#include <commctrl.h>

#include "ui/entry_load.h"
#include "ui/order.h"
#include "ui/row_selection.h"
#include "ui/selection.h"
#include "ui/status_line.h"
#include "viewer/instance.h"

namespace {

// Rows cut off at a limit are not the entry: sorted in memory they would be
// the first rows of the table in the new order, not the entry's first. Such
// an entry is sorted by the database and its true first rows loaded, and so
// is every new order of rows the database sorted, load order included. Rows
// the user's Esc cut short are sorted as they are: that cut was chosen.
bool SortsByDatabase(const ViewerInstance& viewer, int column)
{
    // The rows of a PRAGMA or an EXPLAIN cannot be wrapped in a query: they
    // are sorted as they are.
    if (IsQueryEntry(viewer, viewer.currentEntry) &&
        !viewer.catalogue[static_cast<size_t>(viewer.currentEntry)].wrappable)
        return false;
    if (viewer.databaseOrder.column >= 0)
        return true;
    return column >= 0 && (viewer.loadEnd == LoadEnd::LimitHit || viewer.loadEnd == LoadEnd::MemoryLimitHit);
}

}  // namespace

void HandleColumnClick(ViewerInstance& viewer, int gridColumn)
{
    if (!MayRunCommand(viewer))
        return;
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
    if (SortsByDatabase(viewer, column)) {
        PostReload(viewer, RowOrder{viewer.sortColumn, viewer.sortAscending});
        return;
    }
    // A sort among the loaded rows is now the user's own.
    const bool noted = !viewer.sortNote.empty();
    viewer.sortNote.clear();

    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    RebuildOrder(viewer);
    ShowSortArrows(viewer);
    // The rows under the selection are others now; the selected cell keeps
    // its display position on purpose.
    DropRowSelection(viewer.grid);
    InvalidateRect(viewer.grid, nullptr, TRUE);
    // Copying and editing now take the cell at that position: the status
    // line names that one, not the one that stood there before.
    if (noted)
        ShowEntryStatus(viewer);
    else
        ShowCellStatus(viewer);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

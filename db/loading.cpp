#include "db/loading.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "db/render.h"
#include "db/statement.h"
#include "db/text.h"
#include "plugin/instance.h"
#include "ui/order.h"

namespace {

constexpr int RowNumberWidth = 60;
constexpr int InitialColumnWidth = 120;
constexpr int MinColumnWidth = 50;
constexpr int MaxColumnWidth = 420;

// SQLite matches the name rowid without regard to the case of ASCII letters
// only, so this does too.
bool IsRowidName(const char* name)
{
    if (!name)
        return false;
    const char rowid[] = "rowid";
    size_t i = 0;
    for (; name[i] && i < sizeof rowid - 1; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != rowid[i])
            return false;
    }
    return i == sizeof rowid - 1 && !name[i];
}

// A table with a column of its own named rowid hides the real rowid behind
// that name: "SELECT rowid, *" would read the user's column, and an UPDATE
// addressed by it could change the wrong rows. Such a table is only viewed.
bool ShadowsRowid(sqlite3_stmt* statement)
{
    const int count = sqlite.sqlite3_column_count(statement);
    for (int i = 1; i < count; ++i) {
        if (IsRowidName(sqlite.sqlite3_column_name(statement, i)))
            return true;
    }
    return false;
}

// Chooses the rowid query when it prepares and really yields rowids, else the
// plain query. False when neither prepares; lastError then says why.
bool PrepareEntry(ViewerInstance& viewer, const CatalogueEntry& entry, Statement& statement)
{
    if (!entry.rowidQuery.empty() && Prepare(statement, viewer.readDb, entry.rowidQuery)) {
        if (ShadowsRowid(statement.handle))
            Finalize(statement);
        else
            viewer.hasRowIds = true;
    }
    if (viewer.hasRowIds)
        return true;
    // A rowid query that does not prepare (WITHOUT ROWID tables, virtual
    // tables) is dropped silently: the entry is then only viewed.
    if (Prepare(statement, viewer.readDb, entry.plainQuery))
        return true;
    viewer.lastError = Utf8ToWide(sqlite.sqlite3_errmsg(viewer.readDb), -1);
    return false;
}

void ReadEntry(ViewerInstance& viewer, const CatalogueEntry& entry)
{
    Statement statement;
    if (!PrepareEntry(viewer, entry, statement))
        return;
    sqlite3_stmt* const handle = statement.handle;

    const int first = viewer.hasRowIds ? 1 : 0;  // the rowid column is not shown
    const int count = sqlite.sqlite3_column_count(handle);
    for (int i = first; i < count; ++i)
        viewer.columnNames.push_back(Utf8ToWide(sqlite.sqlite3_column_name(handle, i), -1));
    ClearRows(viewer.rows, viewer.columnNames.size());

    int result;
    while ((result = sqlite.sqlite3_step(handle)) == SqliteRow) {
        if (RowCount(viewer.rows) == MaxLoadedRows) {
            viewer.rowLimitHit = true;
            return;
        }
        if (viewer.hasRowIds)
            viewer.rowIds.push_back(sqlite.sqlite3_column_int64(handle, 0));
        for (int i = first; i < count; ++i) {
            const size_t start = viewer.rows.arena.size();
            AppendColumnValue(viewer.rows.arena, handle, i);
            AddCellFrom(viewer.rows, start);
        }
        EndRow(viewer.rows);
    }
    // The rows read before a failing step stay; the message tells why the
    // rest is missing.
    if (result != SqliteDone)
        viewer.lastError = Utf8ToWide(sqlite.sqlite3_errmsg(viewer.readDb), -1);
}

// The arena grew by doubling; what it will not need is given back.
void TrimRows(ViewerInstance& viewer)
{
    viewer.rows.arena.shrink_to_fit();
    viewer.rows.cells.shrink_to_fit();
    viewer.rowIds.shrink_to_fit();
}

void InsertGridColumn(HWND grid, int index, const wchar_t* text, int format, int width)
{
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(text);
    SendMessageW(grid, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

void ClearGrid(HWND grid)
{
    SendMessageW(grid, WM_SETREDRAW, FALSE, 0);
    SendMessageW(grid, LVM_SETITEMCOUNT, 0, 0);
    HWND header = reinterpret_cast<HWND>(SendMessageW(grid, LVM_GETHEADER, 0, 0));
    while (SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) > 0) {
        if (!SendMessageW(grid, LVM_DELETECOLUMN, 0, 0))
            break;
    }
}

void AddGridColumns(const ViewerInstance& viewer)
{
    InsertGridColumn(viewer.grid, 0, L"#", LVCFMT_RIGHT, RowNumberWidth);
    for (size_t k = 0; k < viewer.columnNames.size(); ++k)
        InsertGridColumn(viewer.grid, static_cast<int>(k + 1), viewer.columnNames[k].c_str(), LVCFMT_LEFT,
                         InitialColumnWidth);
}

int AutoWidth(HWND grid, int column, int mode)
{
    SendMessageW(grid, LVM_SETCOLUMNWIDTH, column, mode);
    return static_cast<int>(SendMessageW(grid, LVM_GETCOLUMNWIDTH, column, 0));
}

// Sized to the wider of contents and header, within bounds that keep one
// long text from pushing every other column out of sight.
void SizeDataColumns(const ViewerInstance& viewer)
{
    for (size_t k = 0; k < viewer.columnNames.size(); ++k) {
        const int column = static_cast<int>(k + 1);
        const int width = std::max(AutoWidth(viewer.grid, column, LVSCW_AUTOSIZE),
                                   AutoWidth(viewer.grid, column, LVSCW_AUTOSIZE_USEHEADER));
        SendMessageW(viewer.grid, LVM_SETCOLUMNWIDTH, column, std::clamp(width, MinColumnWidth, MaxColumnWidth));
    }
}

std::wstring StatusText(const ViewerInstance& viewer)
{
    if (!viewer.lastError.empty())
        return L"Error: " + viewer.lastError;
    std::wstring text = std::to_wstring(RowCount(viewer.rows)) + L" rows";
    if (viewer.rowLimitHit)
        text += L" (limit reached, more rows exist)";
    text += L", " + std::to_wstring(viewer.columnNames.size()) + L" columns  |  SQLite ";
    text += Utf8ToWide(sqlite.sqlite3_libversion(), -1);
    return text;
}

}  // namespace

void LoadEntry(ViewerInstance& viewer, int index)
{
    viewer.columnNames.clear();
    ClearRows(viewer.rows, 0);
    viewer.order.clear();
    viewer.lastError.clear();
    viewer.sortAscending = true;
    viewer.rowLimitHit = false;
    viewer.sortColumn = -1;
    ClearGrid(viewer.grid);
    viewer.rowIds.clear();
    viewer.hasRowIds = false;
    viewer.currentEntry = index;
    viewer.selRow = -1;
    viewer.selColumn = -1;

    if (index >= 0 && static_cast<size_t>(index) < viewer.catalogue.size())
        ReadEntry(viewer, viewer.catalogue[static_cast<size_t>(index)]);
    TrimRows(viewer);

    AddGridColumns(viewer);
    RebuildOrder(viewer);
    // Automatic sizing asks for the text of every item the grid holds, and
    // some list views measure them all: with half a million rows that alone
    // would take minutes. The columns are sized to the first page, the rows
    // the user sees, before the grid is given its full count.
    const size_t firstPage = static_cast<size_t>(SendMessageW(viewer.grid, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, std::min(viewer.order.size(), firstPage), 0);
    SizeDataColumns(viewer);
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, viewer.order.size(), 0);
    ShowSortArrows(viewer);
    SendMessageW(viewer.grid, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(viewer.grid, nullptr, TRUE);

    viewer.statusBase = StatusText(viewer);
    SetWindowTextW(viewer.statusLine, viewer.statusBase.c_str());
}

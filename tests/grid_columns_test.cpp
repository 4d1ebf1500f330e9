// What the grid shows once an entry is loaded: the "#" column's alignment,
// header texts that are never cut, columns sized to their own cells, a
// divider double click that fits the rows in view, and the status line after
// a sort.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <string>

#include "support/harness.h"
#include "viewer/instance.h"

namespace {

int HeaderAlignment(HWND grid, int item) { return HeaderFormat(grid, item) & HDF_JUSTIFYMASK; }

TEST(GridColumns, TheRowNumberColumnIsRightAlignedAlsoAfterSorting)
{
    TempDir dir;
    const std::wstring path = dir.File(L"numbers.db");
    MakeDatabase(path, "CREATE TABLE t(a, b); INSERT INTO t VALUES (3, 'x'), (1, 'y'), (2, 'z');");
    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    ASSERT_EQ(HeaderCount(grid), 3);
    ASSERT_EQ(HeaderText(grid, 0), L"#");

    struct Step {
        const char* name;
        int click;  // header item clicked first; -1: none
    };
    for (const Step& step : {Step{"loaded", -1}, Step{"sorted by a", 1}, Step{"reversed", 1}, Step{"load order", 0}}) {
        SCOPED_TRACE(step.name);
        if (step.click >= 0)
            ClickHeader(grid, step.click);
        EXPECT_EQ(HeaderAlignment(grid, 0), HDF_RIGHT);
        EXPECT_EQ(HeaderAlignment(grid, 1), HDF_LEFT);
        EXPECT_EQ(HeaderAlignment(grid, 2), HDF_LEFT);
        EXPECT_EQ(HeaderText(grid, 0), L"#");
        EXPECT_EQ(HeaderText(grid, 1), L"a");
    }
    // The row number is what the column holds, not some other column's text.
    EXPECT_EQ(ItemText(grid, 0, 0), L"1");
    EXPECT_EQ(ItemText(grid, 0, 1), L"3");
}

int TextWidth(HWND window, const std::wstring& text)
{
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

// Short numbers under long names: the contents alone would leave the names
// cut. The header draws its text 3 edges in from either side.
TEST(GridColumns, HeaderTextsAreNeverCut)
{
    TempDir dir;
    const std::wstring path = dir.File(L"headers.db");
    const std::wstring longName(200, L'w');
    MakeDatabase(path, "CREATE TABLE t(AlbumId, ArtistId, mass_earths, id, \"" + Narrow(longName) +
                           "\"); INSERT INTO t VALUES (1, 2, 0.5, 1, 1), (2, 3, 1.0, 2, 2);");
    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    HWND header = GridHeader(grid);
    const int margins = 2 * 3 * GetSystemMetrics(SM_CXEDGE);
    for (int item = 1; item < HeaderCount(grid); ++item) {
        const std::wstring text = HeaderText(grid, item);
        SCOPED_TRACE(Narrow(text.substr(0, 20)));
        const int needed = TextWidth(header, text) + margins;
        EXPECT_GE(ColumnWidth(grid, item), std::min(needed, 420));
        EXPECT_LE(ColumnWidth(grid, item), 420);
    }
    EXPECT_EQ(ColumnWidth(grid, 5), 420);  // the long name is cut, as any text beyond the limit
}

// Each column is as wide as the list view's own sizing to its cells makes it,
// and never as wide as a neighbour's: widths are measured before the columns
// are in place. The first column has no text, so what the list view adds to
// a text is learned from a later one. Short names, so the cells decide; the
// last column fills the grid and is left out.
TEST(GridColumns, EachColumnIsSizedToItsOwnCells)
{
    TempDir dir;
    const std::wstring path = dir.File(L"cells.db");
    MakeDatabase(path, "CREATE TABLE t(e, s, m, l, z); INSERT INTO t VALUES"
                       " ('', 7, 'a medium text', 'a good deal longer text than its neighbour', 1),"
                       " ('', 42, 'medium', 'longer', 2);");
    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    ASSERT_EQ(HeaderCount(grid), 6);
    EXPECT_EQ(ColumnWidth(grid, 1), 50) << "no text";
    EXPECT_EQ(ColumnWidth(grid, 2), 50) << "short numbers";
    for (int column : {3, 4}) {
        SCOPED_TRACE("grid column " + std::to_string(column));
        const int width = ColumnWidth(grid, column);
        SendMessageW(grid, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), LVSCW_AUTOSIZE);
        EXPECT_NEAR(width, ColumnWidth(grid, column), 2);
    }
    EXPECT_GT(ColumnWidth(grid, 4), ColumnWidth(grid, 3) + 50);
}

// The last column takes the rest of the grid's width, within the same limits
// as any column, and no more: past the grid's right edge it keeps its own.
TEST(GridColumns, TheLastColumnTakesTheRestOfTheGridWithinTheLimits)
{
    const std::string longText = "'" + std::string(300, 'w') + "'";
    const struct {
        const char* name;
        std::string sql;
    } cases[] = {
        {"a short last column after one long", "CREATE TABLE t(a, z); INSERT INTO t VALUES (" + longText + ", 1);"},
        {"a short table", "CREATE TABLE t(z); INSERT INTO t VALUES (1);"},
        {"the last column past the edge", "CREATE TABLE t(a, b, c, z); INSERT INTO t VALUES (" + longText + ", " +
                                              longText + ", " + longText + ", 1);"},
        // More rows than a page: the rest is what the vertical scroll bar leaves.
        {"rows beyond a page", "CREATE TABLE t(a, z); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n"
                               " WHERE x < 300) INSERT INTO t SELECT " + longText + ", x FROM n;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring path = dir.File(L"fill.db");
        MakeDatabase(path, c.sql);
        OpenViewer open(path);
        HWND grid = open.viewer().grid;
        const int last = HeaderCount(grid) - 1;
        RECT client{}, item{};
        GetClientRect(grid, &client);
        ASSERT_TRUE(SendMessageW(GridHeader(grid), HDM_GETITEMRECT, static_cast<WPARAM>(last),
                                 reinterpret_cast<LPARAM>(&item)));
        const int rest = static_cast<int>(client.right - item.left);
        // The last column's own cells and name need no more than the least width.
        EXPECT_EQ(ColumnWidth(grid, last), std::clamp(rest, 50, 420)) << "the rest of the grid is " << rest;
        // Nothing reaches past the right edge unless the columns do.
        if (rest >= 50)
            EXPECT_FALSE(GetWindowLongPtrW(grid, GWL_STYLE) & WS_HSCROLL);
    }
}

// The rows the grid asks its parent for, as LVN_GETDISPINFOW, while it lives.
struct AskedRows {
    HWND viewerWindow;
    HWND grid;
    int lowest = INT_MAX, highest = -1;

    AskedRows(HWND window, HWND gridWindow) : viewerWindow(window), grid(gridWindow)
    {
        SetWindowSubclass(viewerWindow, Watch, 78, reinterpret_cast<DWORD_PTR>(this));
    }
    ~AskedRows() { RemoveWindowSubclass(viewerWindow, Watch, 78); }
    AskedRows(const AskedRows&) = delete;
    AskedRows& operator=(const AskedRows&) = delete;

    static LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto* self = reinterpret_cast<AskedRows*>(data);
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (message == WM_NOTIFY && header->hwndFrom == self->grid && header->code == LVN_GETDISPINFOW) {
            const int item = reinterpret_cast<const NMLVDISPINFOW*>(lParam)->item.iItem;
            self->lowest = std::min(self->lowest, item);
            self->highest = std::max(self->highest, item);
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }
};

void DoubleClickDivider(HWND grid, int item)
{
    HWND header = GridHeader(grid);
    RECT rect{};
    SendMessageW(header, HDM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
    const LPARAM point = MAKELPARAM(rect.right - 1, (rect.top + rect.bottom) / 2);
    SendMessageW(header, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
    SendMessageW(header, WM_LBUTTONUP, 0, point);
    PumpMessages();
}

int StringWidth(HWND grid, const std::wstring& text)
{
    return static_cast<int>(SendMessageW(grid, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

// A double click on a divider fits the column to the rows in view and asks
// for no other row: the list view's own answer measures every row, which for
// half a million takes minutes.
TEST(GridColumns, ADividerDoubleClickFitsTheRowsInView)
{
    TempDir dir;
    const std::wstring path = dir.File(L"divider.db");
    MakeDatabase(path, "CREATE TABLE t(note);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000)"
                       "  INSERT INTO t SELECT CASE WHEN i = 2500 THEN 'a much longer note, out of view at first'"
                       "  ELSE 'note ' || i END FROM c;");
    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    const int page = static_cast<int>(SendMessageW(grid, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
    const int longWidth = StringWidth(grid, L"a much longer note, out of view at first");
    SendMessageW(grid, LVM_SETCOLUMNWIDTH, 1, 30);

    {
        AskedRows asked(open.window, grid);
        DoubleClickDivider(grid, 1);
        EXPECT_GE(asked.lowest, 0);
        EXPECT_LE(asked.highest, page) << "asked for rows out of view";
    }
    EXPECT_GE(ColumnWidth(grid, 1), StringWidth(grid, L"note " + std::to_wstring(page)));
    EXPECT_LT(ColumnWidth(grid, 1), longWidth);

    SendMessageW(grid, LVM_ENSUREVISIBLE, 2499, FALSE);
    const int top = static_cast<int>(SendMessageW(grid, LVM_GETTOPINDEX, 0, 0));
    {
        AskedRows asked(open.window, grid);
        DoubleClickDivider(grid, 1);
        EXPECT_GE(asked.lowest, top);
        EXPECT_LE(asked.highest, top + page) << "asked for rows out of view";
    }
    EXPECT_GE(ColumnWidth(grid, 1), longWidth);
}

TEST(GridColumns, AfterASortTheStatusLineNamesTheCellNowAtTheSelectedPosition)
{
    TempDir dir;
    const std::wstring path = dir.File(L"sorted.db");
    MakeDatabase(path, "CREATE TABLE t(a, b); INSERT INTO t VALUES (3, 'x'), (1, 'y'), (2, 'z');");
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    const std::wstring base = WindowText(viewer.statusLine);
    ClickCell(viewer.grid, 0, 2);
    ASSERT_EQ(WindowText(viewer.statusLine), base + L"  |  1: b");

    // a ascending: the row loaded second (a = 1) now stands first.
    ClickHeader(viewer.grid, 1);
    ASSERT_EQ(ItemText(viewer.grid, 0, 0), L"2");
    EXPECT_EQ(viewer.selRow, 0);
    EXPECT_EQ(WindowText(viewer.statusLine), base + L"  |  2: b");
    ClickHeader(viewer.grid, 1);  // descending: the row loaded first
    EXPECT_EQ(WindowText(viewer.statusLine), base + L"  |  1: b");
}

// Arrow keys in the dropped-down list pass over entries; only the one the
// list closes on is loaded. Arrows while the list is closed load each entry.
TEST(GridColumns, TheTableListLoadsTheFinalChoiceOnly)
{
    TempDir dir;
    const std::wstring path = dir.File(L"entries.db");
    MakeDatabase(path,
                 "CREATE TABLE a(x); CREATE TABLE b(x); CREATE TABLE c(x);"
                 "INSERT INTO a VALUES ('in a'); INSERT INTO b VALUES ('in b'); INSERT INTO c VALUES ('in c');");
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND combo = viewer.tableCombo;
    ASSERT_EQ(viewer.currentEntry, 0);

    SetFocus(combo);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    for (int press = 1; press <= 2; ++press) {
        SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
        PumpMessages();
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), press);
        EXPECT_EQ(viewer.currentEntry, 0) << "loaded while passing over entry " << press;
        EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"in a");
    }
    SendMessageW(combo, WM_KEYDOWN, VK_RETURN, 0);
    PumpMessages();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(viewer.currentEntry, 2);
    EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"in c");

    // Closed, each arrow is a choice.
    SetFocus(combo);
    SendMessageW(combo, WM_KEYDOWN, VK_UP, 0);
    PumpMessages();
    EXPECT_EQ(viewer.currentEntry, 1);
    EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"in b");
}

}  // namespace

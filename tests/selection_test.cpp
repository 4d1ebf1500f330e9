// The selected cell: set by mouse clicks on data cells, named in the status
// line by the row's load-order number and the column's name.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "viewer/instance.h"

namespace {

// Five rows; column c's cells tell the rows apart, and sorting by a brings
// the row loaded fifth to the top.
std::wstring MakeFiveRows(const TempDir& dir)
{
    const std::wstring path = dir.File(L"five.db");
    MakeDatabase(path,
                 "CREATE TABLE t(a, \"first col\", \"Third Col\");"
                 "INSERT INTO t VALUES (5, 'p', 'r1'), (4, 'q', 'r2'), (3, 'r', 'r3'), (2, 's', 'r4'),"
                 " (1, 't', 'r5');");
    return path;
}

POINT CellCentre(HWND grid, int item, int subItem)
{
    RECT rect{};
    rect.top = subItem;
    rect.left = LVIR_BOUNDS;
    SendMessageW(grid, LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A press and release at a point of the grid's client area. The list view
// waits for the release inside the press (drag detection), so the release is
// queued first.
void ClickAt(HWND grid, POINT point, bool right = false)
{
    // A right click opens the context menu, which is dismissed.
    MenuDriver menu(0);
    const LPARAM where = MAKELPARAM(point.x, point.y);
    PostMessageW(grid, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, where);
    SendMessageW(grid, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, where);
    PumpMessages();
    menu.Finish();
}

bool IsRowSelected(HWND grid, int item)
{
    return SendMessageW(grid, LVM_GETITEMSTATE, item, LVIS_SELECTED) & LVIS_SELECTED;
}

TEST(Selection, AClickOnADataCellSelectsItAndNamesItInTheStatusLine)
{
    TempDir dir;
    OpenViewer open(MakeFiveRows(dir));
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(viewer.selRow, -1);
    ASSERT_EQ(viewer.selColumn, -1);
    const std::wstring base = WindowText(viewer.statusLine);
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(base, viewer.statusBase);

    struct Click {
        int item, subItem;
        int selRow, selColumn;
        const wchar_t* suffix;
    };
    const Click clicks[] = {
        {1, 2, 1, 1, L"  |  2: first col"},
        {3, 1, 3, 0, L"  |  4: a"},
        {4, 3, 4, 2, L"  |  5: Third Col"},
        {0, 3, 0, 2, L"  |  1: Third Col"},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE("item " + std::to_string(click.item) + ", column " + std::to_string(click.subItem));
        ClickCell(viewer.grid, click.item, click.subItem);
        EXPECT_EQ(viewer.selRow, click.selRow);
        EXPECT_EQ(viewer.selColumn, click.selColumn);
        // Each click replaces the previous cell's part; the base stays.
        EXPECT_EQ(WindowText(viewer.statusLine), base + click.suffix);
        EXPECT_TRUE(IsRowSelected(viewer.grid, click.item));
    }
}

TEST(Selection, TheStatusLineNamesTheLoadOrderNumberAfterASort)
{
    TempDir dir;
    OpenViewer open(MakeFiveRows(dir));
    ViewerInstance& viewer = open.viewer();
    const std::wstring base = WindowText(viewer.statusLine);

    ClickHeader(viewer.grid, 1);  // a ascending: the row loaded fifth comes first
    ASSERT_EQ(ItemText(viewer.grid, 0, 0), L"5");
    ClickCell(viewer.grid, 0, 3);
    EXPECT_EQ(viewer.selRow, 0);
    EXPECT_EQ(viewer.selColumn, 2);
    EXPECT_EQ(WindowText(viewer.statusLine), base + L"  |  5: Third Col");
}

TEST(Selection, ClicksOutsideTheDataCellsChangeNothing)
{
    TempDir dir;
    OpenViewer open(MakeFiveRows(dir));
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    ClickCell(grid, 2, 2);
    ASSERT_EQ(viewer.selRow, 2);
    ASSERT_EQ(viewer.selColumn, 1);
    const std::wstring status = WindowText(viewer.statusLine);

    // On "#": the list view selects the row, the selected cell stays.
    ClickCell(grid, 4, 0);
    EXPECT_EQ(viewer.selRow, 2);
    EXPECT_EQ(viewer.selColumn, 1);
    EXPECT_EQ(WindowText(viewer.statusLine), status);
    EXPECT_TRUE(IsRowSelected(grid, 4));

    // Below the last row, in a data column.
    RECT last{};
    last.top = 2;
    last.left = LVIR_BOUNDS;
    SendMessageW(grid, LVM_GETSUBITEMRECT, 4, reinterpret_cast<LPARAM>(&last));
    RECT client{};
    GetClientRect(grid, &client);
    const POINT below{(last.left + last.right) / 2, last.bottom + (last.bottom - last.top) * 2};
    ASSERT_LT(below.y, client.bottom) << "the grid is too low for a click below its rows";
    LVHITTESTINFO hit{};
    hit.pt = below;
    SendMessageW(grid, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    ASSERT_EQ(hit.iItem, -1);
    ClickAt(grid, below);
    EXPECT_EQ(viewer.selRow, 2);
    EXPECT_EQ(viewer.selColumn, 1);
    EXPECT_EQ(WindowText(viewer.statusLine), status);

    // A right click there is no different.
    ClickAt(grid, below, true);
    EXPECT_EQ(viewer.selRow, 2);
    EXPECT_EQ(viewer.selColumn, 1);
    EXPECT_EQ(WindowText(viewer.statusLine), status);
}

TEST(Selection, ClicksInAnEmptyGridChangeNothing)
{
    TempDir dir;
    const std::wstring path = dir.File(L"empty.db");
    MakeDatabase(path, "CREATE TABLE t(a, b);");
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(ItemCount(viewer.grid), 0);
    const std::wstring status = WindowText(viewer.statusLine);

    // Under the header, where the first row would be, in column b.
    HWND header = GridHeader(viewer.grid);
    RECT column{};
    SendMessageW(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&column));
    RECT headerRect{};
    GetWindowRect(header, &headerRect);
    const POINT point{(column.left + column.right) / 2, static_cast<LONG>(headerRect.bottom - headerRect.top + 8)};
    ClickAt(viewer.grid, point);
    ClickAt(viewer.grid, point, true);
    EXPECT_EQ(viewer.selRow, -1);
    EXPECT_EQ(viewer.selColumn, -1);
    EXPECT_EQ(WindowText(viewer.statusLine), status);
}

TEST(Selection, ARightClickSelectsTheCellUnderThePointer)
{
    TempDir dir;
    OpenViewer open(MakeFiveRows(dir));
    ViewerInstance& viewer = open.viewer();
    const std::wstring base = WindowText(viewer.statusLine);

    ClickAt(viewer.grid, CellCentre(viewer.grid, 3, 2), true);
    EXPECT_EQ(viewer.selRow, 3);
    EXPECT_EQ(viewer.selColumn, 1);
    EXPECT_EQ(WindowText(viewer.statusLine), base + L"  |  4: first col");
}

TEST(Selection, ADoubleClickSelectsTheCellUnderThePointer)
{
    TempDir dir;
    OpenViewer open(MakeFiveRows(dir));
    ViewerInstance& viewer = open.viewer();
    const std::wstring base = WindowText(viewer.statusLine);
    ClickCell(viewer.grid, 0, 1);
    ASSERT_EQ(viewer.selRow, 0);

    // A double click also opens the cell; whatever dialog that shows is
    // cancelled so that the modal loop cannot hold the test.
    DialogScript script;
    script.owner = open.lister.hwnd;
    script.button = IDCANCEL;
    DialogDriver guard(script);
    ClickCell(viewer.grid, 2, 3, true);
    guard.Finish();

    EXPECT_EQ(viewer.selRow, 2);
    EXPECT_EQ(viewer.selColumn, 2);
    EXPECT_EQ(WindowText(viewer.statusLine), base + L"  |  3: Third Col");
}

// ---- many rows at once --------------------------------------------------------------

int SelectedCount(HWND grid) { return static_cast<int>(SendMessageW(grid, LVM_GETSELECTEDCOUNT, 0, 0)); }
int TopIndex(HWND grid) { return static_cast<int>(SendMessageW(grid, LVM_GETTOPINDEX, 0, 0)); }

void PressKey(HWND grid, WPARAM key, bool shift = false)
{
    HeldKeys held(false, shift);
    SendMessageW(grid, WM_KEYDOWN, key, 1);
    PumpMessages();
}

// Keys and clicks that select or drop many rows at once (painted once, not
// row by row) leave the selection and the view as the list view's own
// handling does.
TEST(Selection, KeysAndClicksOverManyRowsSelectAndDropThemAll)
{
    TempDir dir;
    const std::wstring path = dir.File(L"many.db");
    MakeDatabase(path, "CREATE TABLE t(v);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000)"
                       "  INSERT INTO t SELECT 'row ' || i FROM c;");
    OpenViewer open(path);
    HWND grid = open.viewer().grid;
    const int page = static_cast<int>(SendMessageW(grid, LVM_GETCOUNTPERPAGE, 0, 0));
    ClickCell(grid, 0, 1);

    PressKey(grid, VK_END, true);
    EXPECT_EQ(SelectedCount(grid), 3000);
    EXPECT_GE(TopIndex(grid), 3000 - page - 1) << "the last row is not in view";
    PressKey(grid, VK_HOME);
    EXPECT_EQ(SelectedCount(grid), 1);
    EXPECT_TRUE(IsRowSelected(grid, 0));
    EXPECT_EQ(TopIndex(grid), 0);

    // A click on a row of a selection of many keeps only that row.
    PressKey(grid, VK_END, true);
    ASSERT_EQ(SelectedCount(grid), 3000);
    const int clicked = TopIndex(grid) + 2;
    ClickAt(grid, CellCentre(grid, clicked, 1));
    EXPECT_EQ(SelectedCount(grid), 1);
    EXPECT_TRUE(IsRowSelected(grid, clicked));

    // A right click on a selected row keeps the selection for the menu; on
    // another row it keeps only that one.
    PressKey(grid, VK_HOME);
    for (int i = 0; i < 3; ++i)
        PressKey(grid, VK_DOWN, true);
    ASSERT_EQ(SelectedCount(grid), 4);
    ClickAt(grid, CellCentre(grid, 2, 1), true);
    EXPECT_EQ(SelectedCount(grid), 4);
    ClickAt(grid, CellCentre(grid, 10, 1), true);
    EXPECT_EQ(SelectedCount(grid), 1);
    EXPECT_TRUE(IsRowSelected(grid, 10));
}

}  // namespace

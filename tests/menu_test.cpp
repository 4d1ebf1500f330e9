// The grid's context menu: its items and their states, where it opens, and
// what each item does.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "viewer/instance.h"

namespace {

// Entries: 0 table t, 1 view v, 2 the schema.
std::wstring MakeMenuDatabase(const TempDir& dir)
{
    const std::wstring path = dir.File(L"menu.db");
    MakeDatabase(path,
                 "CREATE TABLE t(a, b); INSERT INTO t VALUES ('a1', 'a2'), ('b1', 'b2'), ('c1', 'c2');"
                 "CREATE VIEW v AS SELECT a, b FROM t;");
    return path;
}

// Asks the grid for its menu as the system does: from the keyboard the
// position is (-1, -1), and the list view hands the message to its parent.
MenuReport OpenMenu(HWND grid, UINT choose, LPARAM where = -1)
{
    MenuDriver driver(choose);
    SendMessageW(grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(grid), where);
    PumpMessages();
    return driver.Finish();
}

struct ItemExpect {
    UINT id;
    const wchar_t* text;
    bool grayed;
};

void ExpectItems(const MenuReport& report, const std::vector<ItemExpect>& expected)
{
    ASSERT_TRUE(report.found) << "no menu opened";
    EXPECT_TRUE(report.closed);
    ASSERT_EQ(report.items.size(), expected.size() + 1);
    size_t next = 0;
    for (size_t i = 0; i < report.items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const MenuItemSeen& item = report.items[i];
        if (i == 4) {
            EXPECT_TRUE(item.separator);
            continue;
        }
        const ItemExpect& want = expected[next++];
        EXPECT_FALSE(item.separator);
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(item.grayed, want.grayed);
    }
}

TEST(GridMenu, ItemsTheirTextsAndStatesByTheSelectedCellAndTheEntry)
{
    TempDir dir;
    const std::wstring path = MakeMenuDatabase(dir);
    struct Case {
        int entry;
        bool clickCell;
        const wchar_t* cellText;
    };
    const Case cases[] = {
        {0, false, L"Edit cell...\tF2"}, {0, true, L"Edit cell...\tF2"}, {1, false, L"View cell...\tF2"},
        {1, true, L"View cell...\tF2"},  {2, true, L"View cell...\tF2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + (c.clickCell ? " with a cell" : " without a cell"));
        OpenViewer open(path);
        ViewerInstance& viewer = open.viewer();
        ChooseTableListItem(open.window, viewer.tableCombo, c.entry);
        if (c.clickCell)
            ClickCell(viewer.grid, 0, 1);
        const bool grayed = !c.clickCell;
        ExpectItems(OpenMenu(viewer.grid, 0), {{1, L"Copy cell\tCtrl+C", grayed},
                                               {2, L"Copy selected rows\tCtrl+Shift+C", false},
                                               {3, c.cellText, grayed},
                                               {6, L"Save cell to file...", grayed},
                                               {5, L"SQL query...\tCtrl+E", false},
                                               {4, L"Font...", false}});
    }
}

TEST(GridMenu, FromTheKeyboardOpensBelowTheFocusedRowOrAtTheGridsCorner)
{
    TempDir dir;
    OpenViewer open(MakeMenuDatabase(dir));
    ViewerInstance& viewer = open.viewer();

    ASSERT_EQ(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), -1);
    POINT corner{0, 0};
    ClientToScreen(viewer.grid, &corner);
    MenuReport report = OpenMenu(viewer.grid, 0);
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.rect.left, corner.x);
    EXPECT_EQ(report.rect.top, corner.y);

    ClickCell(viewer.grid, 1, 2);
    ASSERT_EQ(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1);
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    SendMessageW(viewer.grid, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&bounds));
    POINT below{bounds.left + 20, bounds.bottom};
    ClientToScreen(viewer.grid, &below);
    report = OpenMenu(viewer.grid, 0);
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.rect.left, below.x);
    EXPECT_EQ(report.rect.top, below.y);

    // From the mouse, at the pointer's screen position.
    report = OpenMenu(viewer.grid, 0, MAKELPARAM(corner.x + 33, corner.y + 44));
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.rect.left, corner.x + 33);
    EXPECT_EQ(report.rect.top, corner.y + 44);
}

TEST(GridMenu, NoneForTheTableListOrTheFontButton)
{
    TempDir dir;
    OpenViewer open(MakeMenuDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    for (HWND control : {viewer.tableCombo, viewer.fontButton}) {
        // At the control's centre: the default handling passes the message up
        // to the Lister, which has no menu there (its caption would have one).
        RECT rect{};
        GetWindowRect(control, &rect);
        const LPARAM where = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        MenuDriver driver(0, 1500);
        SendMessageW(control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), where);
        SendMessageW(open.window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), where);
        PumpMessages();
        Sleep(300);  // time for the driver to see a menu, had one opened
        EXPECT_FALSE(driver.Finish().found);
    }
}

TEST(GridMenu, ARightClickSelectsTheCellUnderItBeforeTheMenuOpens)
{
    TempDir dir;
    OpenViewer open(MakeMenuDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    RECT rect{};
    rect.top = 2;
    rect.left = LVIR_BOUNDS;
    SendMessageW(viewer.grid, LVM_GETSUBITEMRECT, 2, reinterpret_cast<LPARAM>(&rect));
    const LPARAM where = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);

    MenuDriver driver(1);  // Copy cell
    SetClipboardText(L"marker");
    PostMessageW(viewer.grid, WM_RBUTTONUP, 0, where);
    SendMessageW(viewer.grid, WM_RBUTTONDOWN, MK_RBUTTON, where);
    PumpMessages();
    const MenuReport report = driver.Finish();
    ASSERT_TRUE(report.found);
    EXPECT_EQ(viewer.selRow, 2);
    EXPECT_EQ(viewer.selColumn, 1);
    ASSERT_GE(report.items.size(), 1u);
    EXPECT_FALSE(report.items[0].grayed);
    EXPECT_EQ(ClipboardText(), L"c2");
}

TEST(GridMenu, EachItemDoesItsCommand)
{
    TempDir dir;
    OpenViewer open(MakeMenuDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    ClickCell(viewer.grid, 0, 2);
    // Rows 1 and 2 selected: Copy cell still copies the cell, unlike Ctrl+C.
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageW(viewer.grid, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item));
    item.state = 0;
    SendMessageW(viewer.grid, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED;
    SendMessageW(viewer.grid, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));

    SetClipboardText(L"marker");
    EXPECT_TRUE(OpenMenu(viewer.grid, 1).closed);
    EXPECT_EQ(ClipboardText(), L"a2");

    EXPECT_TRUE(OpenMenu(viewer.grid, 2).closed);
    EXPECT_EQ(ClipboardText(), L"b1\tb2\r\nc1\tc2");

    // Dismissed: nothing happens.
    SetClipboardText(L"marker");
    EXPECT_TRUE(OpenMenu(viewer.grid, 0).closed);
    EXPECT_EQ(ClipboardText(), L"marker");

    // Font... opens the font chooser, owned by the Lister; cancelled here.
    DialogScript script;
    script.owner = open.lister.hwnd;
    script.button = IDCANCEL;
    DialogDriver chooser(script);
    EXPECT_TRUE(OpenMenu(viewer.grid, 4).closed);
    const DialogReport report = chooser.Finish();
    EXPECT_TRUE(report.found) << "no font chooser";
    EXPECT_TRUE(report.closed);
}

TEST(GridMenu, TheCellItemOpensTheCellDialogForEditingOrViewing)
{
    TempDir dir;
    const std::wstring path = MakeMenuDatabase(dir);
    struct Case {
        int entry;
        const wchar_t* title;
    };
    for (const Case& c : {Case{0, L"b"}, Case{1, L"b (read-only)"}}) {
        SCOPED_TRACE(Narrow(c.title));
        OpenViewer open(path);
        ViewerInstance& viewer = open.viewer();
        ChooseTableListItem(open.window, viewer.tableCombo, c.entry);
        ClickCell(viewer.grid, 2, 2);
        DialogScript script;
        script.owner = open.lister.hwnd;
        script.button = IDCANCEL;
        DialogDriver dialog(script);
        EXPECT_TRUE(OpenMenu(viewer.grid, 3).closed);
        const DialogReport report = dialog.Finish();
        ASSERT_TRUE(report.found) << "no cell dialog";
        EXPECT_EQ(report.title, c.title);
    }
}

// The host closes the viewer while its menu is open (a message it is sent
// meanwhile). The item chosen afterwards, here Font..., must not run on the
// closed viewer: it would open the font chooser for a viewer that is gone.
TEST(GridMenu, AViewerClosedWhileItsMenuIsOpenIsLeftAlone)
{
    TempDir dir;
    const std::wstring path = MakeMenuDatabase(dir);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ClickCell(viewer.grid, 0, 2);

    ThreadActor closer([&] { LoadPlugin().ListCloseWindow(open.window); });

    // Any dialog at all: Font... must not run on a closed viewer.
    DialogGuard guard(nullptr, 2000);
    bool closed = false;
    MenuDriver driver(4, 10000, [&] { closed = closer.Send(); });
    SendMessageW(viewer.grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(viewer.grid), -1);
    PumpMessages();
    const MenuReport report = driver.Finish();
    const std::vector<std::wstring> dialogs = guard.Finish();

    ASSERT_TRUE(report.found);
    EXPECT_TRUE(closed) << "the close did not run while the menu was open";
    EXPECT_FALSE(IsWindow(open.window));
    open.window = nullptr;  // closed already
    EXPECT_TRUE(dialogs.empty()) << "Font... ran on a closed viewer";
    EXPECT_TRUE(FileIsFree(path));
}

}  // namespace

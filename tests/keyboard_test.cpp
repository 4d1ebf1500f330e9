// Keys pressed in the grid and in the table list: the grid's shortcuts, and
// Esc, N and P handed back to the Lister.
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

// Builds the database the tests in this namespace open: t with three rows and two columns, then u.
// Tests rely on t being entry 0 of the table list and u entry 1. The name parameter lets one
// folder hold a second such file to switch to.
std::wstring MakeTable(const TempDir& dir, const wchar_t* name = L"keys.db")
{
    const std::wstring path = dir.File(name);
    MakeDatabase(path,
                 "CREATE TABLE t(a, b); INSERT INTO t VALUES ('a1', 'a2'), ('b1', 'b2'), ('c1', 'c2');"
                 "CREATE TABLE u(c); INSERT INTO u VALUES ('u1');");
    return path;
}

// What reached the list view's own key handling: it tells its parent of
// every key it is given with LVN_KEYDOWN.
struct GridKeyWitness {
    // The grid's parent, which is the window that receives the grid's WM_NOTIFY messages and so
    // the one to subclass.
    HWND viewerWindow;
    HWND grid;
    std::vector<WORD> keys;

    // The subclass keeps a raw pointer to this object as its reference data, so the object must
    // stay at one address. That is why copying is deleted.
    GridKeyWitness(HWND window, HWND gridWindow) : viewerWindow(window), grid(gridWindow)
    {
        SetWindowSubclass(viewerWindow, Watch, 77, reinterpret_cast<DWORD_PTR>(this));
    }
    // Removal needs the same procedure and id as the installation. Tests declare the witness after
    // the viewer, so it is destroyed first, while the window still exists.
    ~GridKeyWitness() { RemoveWindowSubclass(viewerWindow, Watch, 77); }
    GridKeyWitness(const GridKeyWitness&) = delete;
    GridKeyWitness& operator=(const GridKeyWitness&) = delete;

    static LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data)
    {
        auto* self = reinterpret_cast<GridKeyWitness*>(data);
        // For other messages lParam need not be a pointer at all. The cast alone is harmless, and
        // the test below checks for WM_NOTIFY before it reads through the header.
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (message == WM_NOTIFY && header->hwndFrom == self->grid && header->code == LVN_KEYDOWN)
            self->keys.push_back(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey);
        // Passing everything on keeps the viewer's own handling in place; the witness only
        // listens.
        return DefSubclassProc(window, message, wParam, lParam);
    }
};

// Sends the key straight to the control's window procedure, so no TranslateMessage runs and no
// WM_CHAR follows. The messages are pumped afterwards because a key posted to the Lister arrives
// only through the queue. Returns what the control answered.
LRESULT PressKey(HWND control, WPARAM key, LPARAM lParam = 1)
{
    const LRESULT result = SendMessageW(control, WM_KEYDOWN, key, lParam);
    PumpMessages();
    return result;
}

bool IsRowSelected(HWND grid, int item)
{
    return SendMessageW(grid, LVM_GETITEMSTATE, item, LVIS_SELECTED) & LVIS_SELECTED;
}

// Item -1 applies the change to every row. With state left zero and only LVIS_SELECTED in the
// mask, the selection goes while other state, such as the focus, stays.
void ClearRowSelection(HWND grid)
{
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

// ---- keys for the host --------------------------------------------------------------

struct HostKeyCase {
    const char* name;
    WPARAM key;
    bool ctrl, shift;
    bool passed;  // reaches the Lister rather than the control
};

// Shift changes nothing for Esc, N and P. Ctrl keeps N and P with the control, even with Shift
// added, but Esc is passed all the same. Q stands for an ordinary letter.
const HostKeyCase HostKeyCases[] = {
    {"Esc", VK_ESCAPE, false, false, true},
    {"Ctrl+Esc", VK_ESCAPE, true, false, true},
    {"Shift+Esc", VK_ESCAPE, false, true, true},
    {"N", 'N', false, false, true},
    {"Shift+N", 'N', false, true, true},
    {"P", 'P', false, false, true},
    {"Shift+P", 'P', false, true, true},
    {"Ctrl+N", 'N', true, false, false},
    {"Ctrl+P", 'P', true, false, false},
    {"Ctrl+Shift+P", 'P', true, true, false},
    {"Q", 'Q', false, false, false},
};

TEST(HostKeys, EscNAndPArePostedToTheListerWithTheirParametersAndNeverReachTheControl)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    ViewerInstance& viewer = open.viewer();
    GridKeyWitness witness(open.window, viewer.grid);

    for (HWND control : {viewer.grid, viewer.tableCombo}) {
        const bool isGrid = control == viewer.grid;
        for (const HostKeyCase& c : HostKeyCases) {
            SCOPED_TRACE(std::string(c.name) + (isGrid ? " in the grid" : " in the table list"));
            // Both records are emptied for each case, so the comparisons below see this key press
            // alone.
            open.lister.postedKeys.clear();
            witness.keys.clear();
            // Differs from key to key, so a rebuilt or stale lParam would show: for N, 0x4E, it is
            // 0x0031004F.
            const LPARAM lParam = 0x00310001 + static_cast<LPARAM>(c.key);  // a repeat count and a scan code
            LRESULT result;
            {
                HeldKeys held(c.ctrl, c.shift);
                result = PressKey(control, c.key, lParam);
            }
            if (c.passed) {
                EXPECT_EQ(result, 0);
                // Exactly one message is expected, with both parameters unchanged; a key posted
                // twice would fail here too.
                EXPECT_EQ(open.lister.postedKeys, (std::vector<PostedKey>{{c.key, lParam}}));
                if (isGrid) {
                    EXPECT_TRUE(witness.keys.empty()) << "the grid handled the key too";
                }
            } else {
                EXPECT_TRUE(open.lister.postedKeys.empty());
                if (isGrid) {
                    EXPECT_EQ(witness.keys, std::vector<WORD>{static_cast<WORD>(c.key)});
                }
            }
        }
    }
    // The table list still handles its own keys: Down moves to the next entry.
    ASSERT_EQ(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0), 0);
    // The selection was still on entry 0 after all the cases above, so Down has to land on entry
    // 1, table u.
    PressKey(viewer.tableCombo, VK_DOWN);
    EXPECT_EQ(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0), 1);
}

TEST(HostKeys, KeyReleasesCharactersAndAltKeysAreNotPassed)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    ViewerInstance& viewer = open.viewer();
    for (UINT message : {WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN}) {
        // WM_CHAR carries a character and the other two a virtual key code, hence the two
        // spellings of N. Esc has the value 0x1B in both.
        SendMessageW(viewer.grid, message, message == WM_CHAR ? L'n' : 'N', 1);
        SendMessageW(viewer.grid, message, VK_ESCAPE, 1);
    }
    PumpMessages();
    EXPECT_TRUE(open.lister.postedKeys.empty());
}

TEST(HostKeys, StayAfterSwitchingToAnotherFile)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    const std::wstring other = MakeTable(dir, L"other.db");
    // The export takes a writable buffer, so it gets a copy of the path.
    std::wstring copy = other;
    ASSERT_EQ(LoadPlugin().ListLoadNextW(open.lister.hwnd, open.window, copy.data(), 0), 0);
    PumpMessages();
    ViewerInstance& viewer = open.viewer();
    // The two lParam values differ, so the comparison also shows which control's key came first.
    PressKey(viewer.grid, VK_ESCAPE, 7);
    PressKey(viewer.tableCombo, 'P', 9);
    EXPECT_EQ(open.lister.postedKeys, (std::vector<PostedKey>{{VK_ESCAPE, 7}, {'P', 9}}));

    // The grid's own shortcuts too.
    ClickCell(viewer.grid, 1, 2);
    // A known text first, so that an earlier clipboard content cannot pass for a copy.
    SetClipboardText(L"marker");
    {
        HeldKeys held(true, false);
        PressKey(viewer.grid, 'C');
    }
    EXPECT_EQ(ClipboardText(), L"b2");
}

// ---- the grid's shortcuts ----------------------------------------------------------

TEST(GridKeys, CtrlCCopiesCtrlShiftCCopiesRowsCtrlASelectsAll)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    ViewerInstance& viewer = open.viewer();
    GridKeyWitness witness(open.window, viewer.grid);
    ClickCell(viewer.grid, 1, 2);  // selects row 1 and the cell b2

    SetClipboardText(L"marker");
    {
        HeldKeys held(true, false);
        EXPECT_EQ(PressKey(viewer.grid, 'C'), 0);
    }
    EXPECT_EQ(ClipboardText(), L"b2");
    {
        HeldKeys held(true, true);
        EXPECT_EQ(PressKey(viewer.grid, 'C'), 0);
    }
    // A row is copied as its data cells joined by tabs, without the "#" column and, for a single
    // row, without a line break at the end.
    EXPECT_EQ(ClipboardText(), L"b1\tb2");

    // Ctrl+A, with or without Shift, selects every row; the cell stays.
    for (bool shift : {false, true}) {
        // Without this the second round would pass on the rows the first one selected.
        ClearRowSelection(viewer.grid);
        HeldKeys held(true, shift);
        EXPECT_EQ(PressKey(viewer.grid, 'A'), 0);
        for (int item = 0; item < 3; ++item)
            EXPECT_TRUE(IsRowSelected(viewer.grid, item)) << item;
    }
    EXPECT_EQ(viewer.selRow, 1);
    // selColumn counts data columns from 0, while ClickCell counts the "#" column too: grid column
    // 2 is data column 1, b.
    EXPECT_EQ(viewer.selColumn, 1);
    EXPECT_TRUE(witness.keys.empty()) << "the list view saw a shortcut";

    // Without Ctrl, C and A are the list view's.
    PressKey(viewer.grid, 'C');
    PressKey(viewer.grid, 'A');
    EXPECT_EQ(witness.keys, (std::vector<WORD>{'C', 'A'}));
}

// A typed letter is no search: the grid holds no item labels to search, and
// the host's find serves. The selected row and the view stay.
TEST(GridKeys, TypedLettersLeaveTheSelectionWhereItIs)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    ViewerInstance& viewer = open.viewer();
    // Row 2 is the last, so a label search that wrapped round would move the selection to row 0,
    // which the loop checks.
    ClickCell(viewer.grid, 2, 1);
    for (wchar_t typed : {L'x', L'a', L'1', L' '}) {
        SendMessageW(viewer.grid, WM_CHAR, typed, 1);
        PumpMessages();
        EXPECT_TRUE(IsRowSelected(viewer.grid, 2)) << static_cast<int>(typed);
        EXPECT_FALSE(IsRowSelected(viewer.grid, 0)) << static_cast<int>(typed);
    }
    EXPECT_EQ(viewer.selRow, 2);
}

TEST(GridKeys, CtrlCInTheTableListCopiesNothing)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    ViewerInstance& viewer = open.viewer();
    // With a cell selected there is something to copy, so an unchanged marker shows that the key
    // did not reach the grid's shortcut.
    ClickCell(viewer.grid, 0, 1);
    SetClipboardText(L"marker");
    for (bool shift : {false, true}) {
        HeldKeys held(true, shift);
        PressKey(viewer.tableCombo, 'C');
        PressKey(viewer.tableCombo, 'A');
    }
    EXPECT_EQ(ClipboardText(), L"marker");
    // The click selected row 0 only; row 2 would be selected too if Ctrl+A had acted on the grid.
    EXPECT_FALSE(IsRowSelected(viewer.grid, 2));
}

TEST(GridKeys, EnterBeforeAnyCellClickIsTheListViewsOwn)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    ViewerInstance& viewer = open.viewer();
    GridKeyWitness witness(open.window, viewer.grid);
    for (bool ctrl : {false, true}) {
        HeldKeys held(ctrl, false);
        PressKey(viewer.grid, VK_RETURN);
    }
    EXPECT_EQ(witness.keys, (std::vector<WORD>{VK_RETURN, VK_RETURN}));
}

// The cell dialog opened by a key, answered with Cancel; its caption names
// the column.
DialogReport PressForDialog(const OpenViewer& open, WPARAM key, bool ctrl)
{
    DialogScript script;
    script.owner = open.lister.hwnd;
    script.button = IDCANCEL;
    // Must exist before the key is pressed: a modal dialog keeps SendMessageW from returning until
    // something closes it.
    DialogDriver driver(script);
    LRESULT result;
    {
        HeldKeys held(ctrl, false);
        result = PressKey(open.viewer().grid, key);
    }
    EXPECT_EQ(result, 0);
    return driver.Finish();
}

TEST(GridKeys, F2AndEnterOpenTheSelectedCellWithOrWithoutCtrl)
{
    TempDir dir;
    OpenViewer open(MakeTable(dir));
    ViewerInstance& viewer = open.viewer();
    GridKeyWitness witness(open.window, viewer.grid);

    // Without a selected cell F2 is taken and does nothing.
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl+F2, no cell" : "F2, no cell");
        DialogGuard guard(open.lister.hwnd, 1000);
        {
            HeldKeys held(ctrl, false);
            EXPECT_EQ(PressKey(viewer.grid, VK_F2), 0);
        }
        guard.Finish();  // fails the test, naming it, if a dialog opened
    }
    EXPECT_TRUE(witness.keys.empty());

    ClickCell(viewer.grid, 1, 2);
    // Cancel leaves the cell selected, so one click serves all four key combinations.
    for (WPARAM key : {VK_F2, VK_RETURN}) {
        for (bool ctrl : {false, true}) {
            SCOPED_TRACE(std::string(ctrl ? "Ctrl+" : "") + (key == VK_F2 ? "F2" : "Enter"));
            const DialogReport report = PressForDialog(open, key, ctrl);
            ASSERT_TRUE(report.found) << "no cell dialog";
            EXPECT_EQ(report.title, L"b");
            EXPECT_TRUE(report.closed);
        }
    }
    // The witness has listened since before the first F2, so this covers the presses with and
    // without a cell. Enter with no cell selected is left out, as it does go to the list view.
    EXPECT_TRUE(witness.keys.empty()) << "the list view saw F2 or Enter";
    EXPECT_TRUE(open.lister.postedKeys.empty());
}

}  // namespace

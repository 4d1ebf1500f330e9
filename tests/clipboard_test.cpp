// Copying to the clipboard: one cell or the selected rows, by the keys, the
// context menu's rules and the host's commands.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "ui/clipboard.h"
#include "viewer/instance.h"

namespace {

std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }

// Table t: three plain rows and one with an empty cell. Table long: cells
// whose display strings are cut: a text-like BLOB whose first 1000 bytes
// decode to 999 units, a TEXT of 4000 characters (shown as 3000) and a BLOB
// of 1500 ASCII bytes (shown as 1000). View vlong shows long without rowids.
std::wstring MakeCopyDatabase(const TempDir& dir)
{
    const std::wstring path = dir.File(L"copy.db");
    MakeDatabase(path,
                 "CREATE TABLE t(a, b);"
                 "INSERT INTO t VALUES ('a1', 'a2'), ('b1', 'b2'), ('c1', 'c2'), ('', 'empty');"
                 "CREATE TABLE long(id INTEGER PRIMARY KEY, v);"
                 "INSERT INTO long VALUES"
                 " (1, CAST(char(233) || replace(hex(zeroblob(499)), '0', 'b') ||"
                 "          replace(hex(zeroblob(500)), '0', 'c') AS BLOB)),"
                 " (2, replace(hex(zeroblob(2000)), '0', 'y')),"
                 " (3, CAST(replace(hex(zeroblob(750)), '0', 'z') AS BLOB));"
                 "CREATE VIEW vlong AS SELECT * FROM long;");
    return path;
}

constexpr int LongEntry = 0, PlainEntry = 1, ViewEntry = 2;

void SelectRows(HWND grid, const std::set<int>& rows)
{
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED;
    for (int row : rows)
        SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void HoldCtrl(bool ctrl)
{
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_CONTROL] = state[VK_LCONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(state);
}

// Ctrl+C in the grid, as the user presses it.
void PressCtrlC(HWND grid)
{
    HoldCtrl(true);
    SendMessageW(grid, WM_KEYDOWN, 'C', 1);
    HoldCtrl(false);
    PumpMessages();
}

// Both ways to the same copy: Ctrl+C and the host's copy command.
struct CopyPath {
    const char* name;
    void (*copy)(HWND window, HWND grid);
};
const CopyPath CopyPaths[] = {
    {"Ctrl+C", [](HWND, HWND grid) { PressCtrlC(grid); }},
    {"ListSendCommand 1",
     [](HWND window, HWND) { EXPECT_EQ(LoadPlugin().ListSendCommand(window, 1, 0), 0); }},
};

// ---- which text is copied ---------------------------------------------------------

struct SelectionCase {
    const char* name;
    int clickRow, clickColumn;  // a data cell clicked first; -1 for none
    std::set<int> rows;         // the rows selected when copying
    const wchar_t* expected;    // null: the clipboard is left as it was
};

TEST(Copy, OneCellOrTheSelectedRowsByTheSelection)
{
    const SelectionCase cases[] = {
        {"nothing selected", -1, -1, {}, nullptr},
        {"one row, no cell", -1, -1, {2}, L"c1\tc2"},
        {"two rows, no cell", -1, -1, {0, 2}, L"a1\ta2\r\nc1\tc2"},
        {"a cell, no row", 1, 1, {}, L"b2"},
        {"a cell in its own row", 1, 0, {1}, L"b1"},
        {"a cell and one other row", 0, 1, {2}, L"a2"},
        {"a cell and two rows", 1, 1, {0, 1}, L"a1\ta2\r\nb1\tb2"},
        {"three rows", -1, -1, {0, 1, 2}, L"a1\ta2\r\nb1\tb2\r\nc1\tc2"},
        {"an empty cell", 3, 0, {}, L""},
        {"a row with an empty cell", -1, -1, {3}, L"\tempty"},
    };
    TempDir dir;
    const std::wstring path = MakeCopyDatabase(dir);
    for (const CopyPath& how : CopyPaths) {
        for (const SelectionCase& c : cases) {
            SCOPED_TRACE(std::string(how.name) + ": " + c.name);
            OpenViewer open(path);
            ViewerInstance& viewer = open.viewer();
            ChooseTableListItem(open.window, viewer.tableCombo, PlainEntry);
            if (c.clickRow >= 0)
                ClickCell(viewer.grid, c.clickRow, c.clickColumn + 1);
            SelectRows(viewer.grid, c.rows);
            SetClipboardText(L"marker");
            how.copy(open.window, viewer.grid);
            EXPECT_EQ(ClipboardText(), c.expected ? c.expected : L"marker");
        }
    }
}

TEST(Copy, CtrlShiftCCopiesTheRowsEvenWithACellSelected)
{
    TempDir dir;
    OpenViewer open(MakeCopyDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, PlainEntry);
    ClickCell(viewer.grid, 0, 2);
    SetClipboardText(L"marker");
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_CONTROL] = state[VK_SHIFT] = 0x80;
    SetKeyboardState(state);
    SendMessageW(viewer.grid, WM_KEYDOWN, 'C', 1);
    state[VK_CONTROL] = state[VK_SHIFT] = 0;
    SetKeyboardState(state);
    EXPECT_EQ(ClipboardText(), L"a1\ta2");

    // With no row selected there is nothing to copy.
    SelectRows(viewer.grid, {});
    SetClipboardText(L"marker");
    CopySelectedRows(viewer);
    EXPECT_EQ(ClipboardText(), L"marker");
}

TEST(Copy, SelectAllThenCopyGivesEveryRowInDisplayOrderWithoutATrailingBreak)
{
    TempDir dir;
    OpenViewer open(MakeCopyDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, PlainEntry);
    ClickCell(viewer.grid, 0, 1);
    ClickHeader(viewer.grid, 1);
    ClickHeader(viewer.grid, 1);  // by a, descending

    EXPECT_EQ(LoadPlugin().ListSendCommand(open.window, 3, 0), 0);
    for (int item = 0; item < 4; ++item)
        EXPECT_TRUE(SendMessageW(viewer.grid, LVM_GETITEMSTATE, item, LVIS_SELECTED) & LVIS_SELECTED) << item;
    SetClipboardText(L"marker");
    EXPECT_EQ(LoadPlugin().ListSendCommand(open.window, 1, 0), 0);
    EXPECT_EQ(ClipboardText(), L"c1\tc2\r\nb1\tb2\r\na1\ta2\r\n\tempty");
}

TEST(Copy, TheSelectedCellKeepsItsDisplayPositionAcrossASort)
{
    TempDir dir;
    OpenViewer open(MakeCopyDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, PlainEntry);
    ClickCell(viewer.grid, 0, 2);  // a2, at the top
    ClickHeader(viewer.grid, 1);
    ClickHeader(viewer.grid, 1);  // c1's row is now at the top
    SetClipboardText(L"marker");
    PressCtrlC(viewer.grid);
    EXPECT_EQ(ClipboardText(), L"c2");
}

// ---- long cells ----------------------------------------------------------------------

void RunSql(const std::wstring& path, const char* sql)
{
    if (!sql)
        return;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Narrow(path).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

TEST(Copy, ACellShownWithAThousandUnitsOrMoreIsReadAgainInFullWhenItsRowHasARowid)
{
    const std::wstring blob999 = L"\u00E9" + Repeat(L'b', 998);
    struct LongCase {
        const char* name;
        int entry, row;
        const char* changeAfterOpen;  // SQL run on the file once the viewer shows it
        std::wstring expected;
    };
    const LongCase cases[] = {
        {"999 units shown, longer value", LongEntry, 0, nullptr, blob999},
        {"TEXT shown cut at 3000", LongEntry, 1, nullptr, Repeat(L'y', 4000)},
        {"BLOB text shown cut at 1000", LongEntry, 2, nullptr, Repeat(L'z', 1500)},
        {"view: 999 units", ViewEntry, 0, nullptr, blob999},
        {"view: TEXT as shown", ViewEntry, 1, nullptr, Repeat(L'y', 3000)},
        {"view: BLOB text as shown", ViewEntry, 2, nullptr, Repeat(L'z', 1000)},
        {"row deleted since loading", LongEntry, 1, "DELETE FROM long WHERE id = 2", Repeat(L'y', 3000)},
        {"value now NULL", LongEntry, 1, "UPDATE long SET v = NULL WHERE id = 2", Repeat(L'y', 3000)},
        {"value now binary", LongEntry, 1, "UPDATE long SET v = zeroblob(5000) WHERE id = 2", Repeat(L'y', 3000)},
        {"value changed since loading", LongEntry, 1, "UPDATE long SET v = v || 'tail' WHERE id = 2",
         Repeat(L'y', 4000) + L"tail"},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring path = MakeCopyDatabase(dir);
        OpenViewer open(path);
        ViewerInstance& viewer = open.viewer();
        ChooseTableListItem(open.window, viewer.tableCombo, c.entry);
        ClickCell(viewer.grid, c.row, 2);
        ASSERT_EQ(viewer.selColumn, 1);
        RunSql(path, c.changeAfterOpen);
        SetClipboardText(L"marker");
        PressCtrlC(viewer.grid);
        EXPECT_EQ(ClipboardText(), c.expected);
    }
}

// ---- the host's commands ------------------------------------------------------------

TEST(SendCommand, OtherCommandsAndWindowsWithoutAViewerFail)
{
    TempDir dir;
    OpenViewer open(MakeCopyDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, PlainEntry);
    ClickCell(viewer.grid, 1, 1);
    SetClipboardText(L"marker");
    for (int command : {0, 4, 5, -1, 0x7FFFFFFF})
        EXPECT_EQ(LoadPlugin().ListSendCommand(open.window, command, 0), 1) << command;
    EXPECT_EQ(LoadPlugin().ListSendCommand(nullptr, 1, 0), 1);
    EXPECT_EQ(ClipboardText(), L"marker");
    EXPECT_FALSE(SendMessageW(viewer.grid, LVM_GETITEMSTATE, 0, LVIS_SELECTED) & LVIS_SELECTED);
}

// The host closes the viewer while its cell dialog is open, then, still
// inside the dialog's loop, sends it commands: the viewer, hidden and
// waiting for its dialog to end, answers none of them.
TEST(SendCommand, AViewerClosedDuringItsCellDialogAnswersNoCommand)
{
    TempDir dir;
    const std::wstring path = MakeCopyDatabase(dir);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, PlainEntry);
    ClickCell(viewer.grid, 0, 1);

    int copy = -1, selectAll = -1, search = -1;
    ThreadActor caller([&, viewerWindow = open.window] {
        const Plugin& plugin = LoadPlugin();
        plugin.ListCloseWindow(viewerWindow);
        copy = plugin.ListSendCommand(viewerWindow, 1, 0);
        selectAll = plugin.ListSendCommand(viewerWindow, 3, 0);
        std::wstring needle = L"b1";
        search = plugin.ListSearchTextW(viewerWindow, needle.data(), 1);
    });

    DialogScript script;
    script.owner = open.lister.hwnd;
    DialogStep closeAndCall{DialogStep::Kind::Custom};
    closeAndCall.action = [&caller](HWND) { return caller.Send(); };
    script.steps = {closeAndCall};
    script.button = IDCANCEL;
    DialogDriver dialog(script);
    SetClipboardText(L"marker");
    SendMessageW(viewer.grid, WM_KEYDOWN, VK_F2, 1);
    const DialogReport report = dialog.Finish();
    PumpMessages();

    ASSERT_TRUE(report.found) << "no cell dialog";
    ASSERT_EQ(report.stepsDone, std::vector<bool>{true});
    EXPECT_EQ(copy, 1);
    EXPECT_EQ(selectAll, 1);
    EXPECT_EQ(search, 1);
    EXPECT_EQ(ClipboardText(), L"marker");
    EXPECT_FALSE(IsWindow(open.window));
    open.window = nullptr;  // closed already
    EXPECT_TRUE(FileIsFree(path));
}

// ---- the clipboard itself ------------------------------------------------------------

HANDLE offered;
HANDLE WINAPI RefuseClipboardData(UINT, HANDLE data)
{
    offered = data;
    return nullptr;
}
HANDLE WINAPI TakeWithoutKeeping(UINT, HANDLE data)
{
    offered = data;
    return data;
}

struct ClipboardSeam {
    decltype(setClipboardData) saved = setClipboardData;
    ~ClipboardSeam() { setClipboardData = saved; }
};

TEST(PutTextOnClipboard, FreesTheBlockOnlyWhenTheClipboardRefusedIt)
{
    ListerWindow owner;
    ClipboardSeam seam;
    const std::wstring text = L"refused";

    SetClipboardText(L"marker");
    setClipboardData = RefuseClipboardData;
    offered = nullptr;
    PutTextOnClipboard(owner.hwnd, text);
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(GlobalFlags(offered), static_cast<UINT>(GMEM_INVALID_HANDLE)) << "the refused block was kept";
    EXPECT_EQ(ClipboardText(), L"<no text>") << "the clipboard is left emptied";

    // A block the clipboard took is its own, so it is not freed.
    setClipboardData = TakeWithoutKeeping;
    offered = nullptr;
    PutTextOnClipboard(owner.hwnd, text);
    ASSERT_NE(offered, nullptr);
    ASSERT_EQ(GlobalSize(offered), (text.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(offered))), text);
    GlobalUnlock(offered);
    GlobalFree(offered);
}

HGLOBAL WINAPI NoMemory(UINT, SIZE_T)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Without memory for the new text, what the user had on the clipboard stays:
// a single text, the selected rows (and the user is told), and a copy large
// enough to be offered.
TEST(PutTextOnClipboard, WithoutMemoryForTheTextTheClipboardKeepsWhatItHad)
{
    TempDir dir;
    OpenViewer open(MakeCopyDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, PlainEntry);
    struct Case {
        const char* name;
        void (*copy)(ViewerInstance& viewer);
        bool told;
        std::wstring copied;  // what the same copy places with memory
    };
    const Case cases[] = {
        {"one text", [](ViewerInstance& v) { PutTextOnClipboard(v.window, L"new text"); }, false, L"new text"},
        {"selected rows", [](ViewerInstance& v) {
             SelectRows(v.grid, {0, 2});
             CopySelectedRows(v);
         }, true, L"a1\ta2\r\nc1\tc2"},
        {"large text", [](ViewerInstance& v) {
             PutTextOnClipboard(v.window, std::wstring(DelayedClipboardUnits + 10, L'x'));
         }, false, std::wstring(DelayedClipboardUnits + 10, L'x')},
    };
    decltype(globalAlloc) saved = globalAlloc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetClipboardText(L"marker");
        if (c.told) {
            DialogScript box;
            box.owner = open.lister.hwnd;
            box.title = L"Tessaline";
            box.button = IDOK;
            DialogDriver driver(box);
            globalAlloc = NoMemory;
            c.copy(viewer);
            globalAlloc = saved;
            const DialogReport report = driver.Finish();
            EXPECT_TRUE(report.found);
            EXPECT_EQ(report.ControlText(0xFFFF), NoMemoryForCopyMessage);
        } else {
            DialogGuard guard(open.lister.hwnd, 300);
            globalAlloc = NoMemory;
            c.copy(viewer);
            globalAlloc = saved;
            guard.Finish();  // fails the test, naming it, if any box was shown
        }
        EXPECT_EQ(ClipboardText(), L"marker");
        EXPECT_EQ(viewer.clipboardText, nullptr);

        // With memory again, the same copy goes through.
        c.copy(viewer);
        EXPECT_TRUE(ClipboardText() == c.copied) << Narrow(ClipboardText().substr(0, 40));
    }
}

TEST(PutTextOnClipboard, PlacesTheTextAsUnicodeTextAloneAndKeepsInnerBreaksAndTabs)
{
    ListerWindow owner;
    SetClipboardText(L"marker");
    const std::wstring text = L"one\ttwo\r\nthree\nfour\u20AC";
    PutTextOnClipboard(owner.hwnd, text);
    EXPECT_EQ(ClipboardText(), text);
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::vector<UINT> formats;
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format))
        formats.push_back(format);
    CloseClipboard();
    // Windows adds formats it synthesizes (CF_TEXT, CF_OEMTEXT, CF_LOCALE);
    // what matters is that the text is there and nothing else was placed.
    for (UINT format : formats)
        EXPECT_TRUE(format == CF_UNICODETEXT || format == CF_TEXT || format == CF_OEMTEXT || format == CF_LOCALE)
            << "format " << format;
}

// Every row copied, against SQLite's own texts of the same rows: ASCII,
// Latin-1 of both cases and a cell of Cyrillic in every seventh row, so that
// one-byte cells and UTF-16 cells meet in one row and one copy. A few rows,
// and enough for a block of megabytes handed over on demand.
TEST(Copy, EveryRowCopiedIsSqlitesTextOfItsRow)
{
    for (const int rowCount : {40, 20000}) {
        SCOPED_TRACE(rowCount);
        TempDir dir;
        const std::wstring path = dir.File(L"mixed.db");
        MakeDatabase(path,
                     "CREATE TABLE t(a, b, c, d);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(rowCount) +
                         ")"
                         " INSERT INTO t SELECT printf('%05d', i),"
                         " 'Zeile ' || char(192 + i % 64, 65 + i % 26, 223) || ' gr' || char(246) || 'sser',"
                         " CASE WHEN i % 7 = 0 THEN char(1040 + i % 32) || ' ' || char(228) ELSE 'plain ' || i END,"
                         " i * 3 FROM n;");
        std::wstring expected;
        {
            sqlite3* db = nullptr;
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_prepare16_v2(db, L"SELECT a, b, c, d FROM t ORDER BY rowid", -1, &statement, nullptr),
                      SQLITE_OK);
            for (bool first = true; sqlite3_step(statement) == SQLITE_ROW; first = false) {
                if (!first)
                    expected += L"\r\n";
                for (int column = 0; column < 4; ++column) {
                    if (column > 0)
                        expected += L'\t';
                    expected += static_cast<const wchar_t*>(sqlite3_column_text16(statement, column));
                }
            }
            sqlite3_finalize(statement);
            sqlite3_close(db);
        }

        OpenViewer open(path);
        ASSERT_EQ(ItemCount(open.viewer().grid), rowCount);
        SetClipboardText(L"marker");
        ASSERT_EQ(LoadPlugin().ListSendCommand(open.window, 3, 0), 0);
        ASSERT_EQ(LoadPlugin().ListSendCommand(open.window, 1, 0), 0);
        const std::wstring copied = ClipboardText();
        EXPECT_EQ(copied.size(), expected.size());
        // Where they part, rather than megabytes of both.
        const auto parted = std::mismatch(copied.begin(), copied.end(), expected.begin(), expected.end());
        EXPECT_TRUE(parted.first == copied.end() && parted.second == expected.end())
            << "first difference at unit " << (parted.first - copied.begin());
    }
}

// A copy of a million units or more is offered and handed over when a
// program asks for it: pasted at once, after the viewer has copied something
// else, or after the viewer has closed, the text is the one copied.
TEST(Copy, ALargeCopyIsHandedOverWhenAskedForAndWhenTheViewerCloses)
{
    TempDir dir;
    const std::wstring path = dir.File(L"large.db");
    // 30000 rows of 40 units each with the tab and the line break: 1.2
    // million units in all.
    MakeDatabase(path,
                 "CREATE TABLE t(a, b);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)"
                 " INSERT INTO t SELECT printf('%06d', i), printf('%.31c', 'x') FROM n;");
    std::wstring expected;
    for (int i = 1; i <= 30000; ++i) {
        wchar_t number[8];
        swprintf(number, 8, L"%06d", i);
        if (i > 1)
            expected += L"\r\n";
        expected += number;
        expected += L'\t';
        expected += std::wstring(31, L'x');
    }
    ASSERT_GE(expected.size(), DelayedClipboardUnits);

    struct Case {
        const char* name;
        int afterCopy;  // 0: paste at once; 1: paste twice; 2: close the viewer first
    };
    for (const Case& c : {Case{"pasted at once", 0}, Case{"pasted twice", 1}, Case{"viewer closed", 2}}) {
        SCOPED_TRACE(c.name);
        auto open = std::make_unique<OpenViewer>(path);
        ASSERT_EQ(ItemCount(open->viewer().grid), 30000);
        SetClipboardText(L"marker");
        ASSERT_EQ(LoadPlugin().ListSendCommand(open->window, 3, 0), 0);
        ASSERT_EQ(LoadPlugin().ListSendCommand(open->window, 1, 0), 0);
        EXPECT_NE(open->viewer().clipboardText, nullptr) << "handed over at once";
        if (c.afterCopy == 2)
            open.reset();
        const std::wstring pasted = ClipboardText();
        EXPECT_EQ(pasted.size(), expected.size());
        EXPECT_TRUE(pasted == expected);
        if (c.afterCopy == 1) {
            EXPECT_TRUE(ClipboardText() == expected);
        }
    }

    // A later, small copy replaces the offer.
    OpenViewer open(path);
    ASSERT_EQ(LoadPlugin().ListSendCommand(open.window, 3, 0), 0);
    ASSERT_EQ(LoadPlugin().ListSendCommand(open.window, 1, 0), 0);
    ClickCell(open.viewer().grid, 0, 1);
    SelectRows(open.viewer().grid, {0});
    ASSERT_EQ(LoadPlugin().ListSendCommand(open.window, 1, 0), 0);
    EXPECT_EQ(open.viewer().clipboardText, nullptr);
    EXPECT_EQ(ClipboardText(), L"000001");
}

}  // namespace

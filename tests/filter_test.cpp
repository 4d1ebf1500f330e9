// The filter box: typed into as the user does, it narrows the grid to the
// loaded rows of which some cell contains the text, and everything done on
// the rows shown works on those.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "db/loading.h"
#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "support/own_viewer.h"
#include "viewer/instance.h"

namespace {

constexpr int FindFirst = 1;
constexpr int CommandCopy = 1, CommandSelectAll = 3;

constexpr char People[] =
    "CREATE TABLE p(name TEXT, city TEXT, note, data BLOB);"
    "INSERT INTO p VALUES ('Anna', 'Berlin', NULL, x'00FF');"
    "INSERT INTO p VALUES ('J\xC3\xB6rg', 'M\xC3\xBCnchen', 'Stra\xC3\x9F" "e', NULL);"
    "INSERT INTO p VALUES ('\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD', '\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0',"
    " '\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82', x'0001FE');"
    "INSERT INTO p VALUES ('bob', 'berlin', 12.5, NULL);"
    "INSERT INTO p VALUES ('Eve', 'Paris', 'ber', x'0102');";

// The row numbers (1 for the first row of the table) whose cells, as SQLite
// gives their texts (NULL as "NULL", a BLOB as its size and hex), hold the
// text in one of them, ignoring case.
std::vector<std::wstring> RowsHolding(const std::wstring& path, const std::wstring& text)
{
    std::vector<std::wstring> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT rowid, name, city, coalesce(note, 'NULL'),"
                                 " CASE WHEN data IS NULL THEN 'NULL' ELSE '[BLOB ' || length(data) || ' B] ' || hex(data) END"
                                 " FROM p ORDER BY rowid",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    const std::wstring wanted = Lowered(text);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        bool holds = false;
        for (int column = 1; column <= 4; ++column) {
            const auto* cell = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            holds = holds || Lowered(Wide(cell ? cell : "NULL")).find(wanted) != std::wstring::npos;
        }
        if (holds)
            rows.push_back(std::to_wstring(sqlite3_column_int64(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::vector<std::wstring> Column(HWND grid, int subItem)
{
    std::vector<std::wstring> texts;
    for (int item = 0; item < ItemCount(grid); ++item)
        texts.push_back(ItemText(grid, item, subItem));
    return texts;
}

// The user types into the box and stops: delivers messages until the
// filter has been applied, or for at most two seconds.
void TypeFilter(ViewerInstance& viewer, const std::wstring& text)
{
    SendMessageW(viewer.filterBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const ULONGLONG until = GetTickCount64() + 2000;
    while (viewer.filterText != text && GetTickCount64() < until) {
        PumpMessages();
        Sleep(5);
    }
    PumpMessages();
    EXPECT_EQ(viewer.filterText, text) << "the filter was not applied";
}

TEST(Filter, KeepsTheRowsWithACellHoldingTheText)
{
    TempDir dir;
    const std::wstring path = dir.File(L"people.db");
    MakeDatabase(path, People);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    const std::wstring texts[] = {
        L"berlin",                        // two cells, two cases
        L"BER",                           // part of a cell, in three rows
        Wide("M\xC3\x9CNCHEN"),           // Latin-1, upper case typed
        Wide("\xD0\x9C\xD0\x9E\xD0\xA1"), // Cyrillic, upper case typed
        L"null",                          // how NULL shows
        L"00ff",                          // a BLOB's hex
        L"[blob",                         // every BLOB
        L"12.5",                          // a number as SQLite prints it
        L"nab",                           // the end of one cell and the start of the next
        L"Anna\tBerlin",                  // two cells as the find joins them
        L"zzz",                           // nothing
        L"e",                             // everything
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(Narrow(text));
        TypeFilter(viewer, text);
        const std::vector<std::wstring> expected = RowsHolding(path, text);
        EXPECT_EQ(Column(viewer.grid, 0), expected);
        const std::wstring status = WindowText(viewer.statusLine);
        const std::wstring head = std::to_wstring(expected.size()) + L" of 5 rows match \"" + text + L"\", 4 columns";
        EXPECT_EQ(status.rfind(head, 0), 0u) << Narrow(status);
    }
    // Emptied, every row again, in the order shown.
    TypeFilter(viewer, L"");
    EXPECT_EQ(Column(viewer.grid, 0), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5"}));
    EXPECT_EQ(WindowText(viewer.statusLine).rfind(L"5 rows, 4 columns", 0), 0u);
}

TEST(Filter, SortCopyFindSelectAllAndEditWorkOnTheRowsShown)
{
    TempDir dir;
    const std::wstring path = dir.File(L"people.db");
    MakeDatabase(path, People);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    TypeFilter(viewer, L"ber");  // rows 1, 4, 5

    // Sorted by name: Anna, Eve, bob by upper case.
    ClickHeader(viewer.grid, 1);
    PumpMessages();
    EXPECT_EQ(Column(viewer.grid, 1), (std::vector<std::wstring>{L"Anna", L"bob", L"Eve"}));
    ClickHeader(viewer.grid, 0);  // back to "#"
    PumpMessages();
    EXPECT_EQ(Column(viewer.grid, 0), (std::vector<std::wstring>{L"1", L"4", L"5"}));

    // The find sees only the rows shown: Paris is row 5, Jörg's row is out.
    EXPECT_EQ(LoadPlugin().ListSearchTextW(open.window, std::wstring(L"paris").data(), FindFirst), 0);
    EXPECT_EQ(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(LoadPlugin().ListSearchTextW(open.window, Wide("J\xC3\xB6rg").data(), FindFirst), 1);

    // Select all and copy: the three rows shown, tab-separated.
    SetClipboardText(L"marker");
    LoadPlugin().ListSendCommand(open.window, CommandSelectAll, 0);
    LoadPlugin().ListSendCommand(open.window, CommandCopy, 0);
    PumpMessages();
    const std::wstring copied = ClipboardText();
    EXPECT_EQ(copied,
              L"Anna\tBerlin\tNULL\t[BLOB 2 B] 00FF\r\nbob\tberlin\t12.5\tNULL\r\nEve\tParis\tber\t[BLOB 2 B] 0102");

    // An edit of the second row shown writes row 4, and the row stays
    // though it no longer holds the text.
    DialogScript dialog;
    dialog.owner = open.lister.hwnd;
    dialog.title = L"city";
    dialog.steps = {DialogStep{DialogStep::Kind::TypeText, 150, L"Rome"}};
    dialog.button = IDOK;
    DialogScript question;
    question.owner = open.lister.hwnd;
    question.title = L"Tessaline";
    question.button = IDYES;
    DialogDriver dialogDriver(dialog), questionDriver(question);
    ClickCell(viewer.grid, 1, 2, true);
    EXPECT_TRUE(dialogDriver.Finish().found);
    EXPECT_TRUE(questionDriver.Finish().found);
    PumpMessages();
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM p WHERE city = 'Rome'", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(statement, 0), 4);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"Berlin", L"Rome", L"Paris"}));
}

TEST(Filter, EscEnterDownAndAnotherEntry)
{
    TempDir dir;
    const std::wstring path = dir.File(L"people.db");
    MakeDatabase(path, std::string(People) + "CREATE TABLE q(x); INSERT INTO q VALUES ('berlin');");
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    const auto press = [&](HWND control, WPARAM key) {
        SendMessageW(control, WM_KEYDOWN, key, 1);
        PumpMessages();
    };
    // Ctrl+L in the grid puts the focus in the box.
    SetFocus(viewer.grid);
    {
        HeldKeys ctrl(true, false);
        press(viewer.grid, 'L');
    }
    EXPECT_EQ(GetFocus(), viewer.filterBox);
    TypeFilter(viewer, L"ber");
    for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_DOWN}}) {
        SetFocus(viewer.filterBox);
        press(viewer.filterBox, key);
        EXPECT_EQ(GetFocus(), viewer.grid);
    }
    // Esc empties the box at once, and the Lister stays; a second goes to it.
    press(viewer.filterBox, VK_ESCAPE);
    EXPECT_EQ(WindowText(viewer.filterBox), L"");
    EXPECT_EQ(ItemCount(viewer.grid), 5);
    EXPECT_TRUE(open.lister.postedKeys.empty());
    press(viewer.filterBox, VK_ESCAPE);
    EXPECT_EQ(open.lister.postedKeys.size(), 1u);
    // N and P are letters in the box, not the Lister's.
    press(viewer.filterBox, 'N');
    EXPECT_EQ(open.lister.postedKeys.size(), 1u);

    // Another entry starts unfiltered.
    TypeFilter(viewer, L"ber");
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    EXPECT_EQ(WindowText(viewer.filterBox), L"");
    EXPECT_EQ(viewer.filterText, L"");
    EXPECT_EQ(ItemCount(viewer.grid), 1);
}

// Every seventh row of the view "slow" holds "hit". The view makes each row
// dear, so that its load is still reading long after its first rows show.
void MakeSlowView(const std::wstring& path)
{
    MakeDatabase(path,
                 "CREATE TABLE t(n, s);"
                 "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c LIMIT 200000)"
                 " INSERT INTO t SELECT n, CASE WHEN n % 7 = 0 THEN 'hit ' || n ELSE 'row ' || n END FROM c;"
                 "CREATE VIEW slow AS SELECT n, s, length(hex(randomblob(3000))) AS pad FROM t;");
}

// The rows the status line says were read, and the rows the grid shows, at
// one moment of a load; false once the load has ended. Asked from another
// thread than the viewer's.
bool LoadProgress(HWND status, HWND grid, long long& read, long long& shown)
{
    const std::wstring line = WindowText(status);
    if (line.rfind(L"Loading... ", 0) != 0)
        return false;
    read = std::wcstoll(line.c_str() + 11, nullptr, 10);
    DWORD_PTR count = 0;
    SendMessageTimeoutW(grid, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count);
    shown = static_cast<long long>(count);
    return true;
}

// Types "HIT" as soon as the first rows show, as the user's keys arrive, and
// watches the grid until it is seen filtered while the load goes on.
bool FilterWhileLoading(HWND box, HWND status, HWND grid)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"HIT"), SMTO_NORMAL, 5000, &result))
        return false;
    for (ULONGLONG until = GetTickCount64() + 10000; GetTickCount64() < until;) {
        Sleep(50);
        long long read = 0, shown = 0;
        if (!LoadProgress(status, grid, read, shown))
            return false;
        if (shown > 0 && shown * 5 < read)
            return true;
    }
    return false;
}

TEST(Filter, TypedDuringALoadKeepsApplyingToTheRowsThatArrive)
{
    TempDir dir;
    const std::wstring path = dir.File(L"many.db");
    MakeSlowView(path);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND box = viewer.filterBox, grid = viewer.grid, status = viewer.statusLine;
    std::atomic<bool> filteredWhileLoading{false};
    WhenStatusShows during(status, L"Loading...", [&] { filteredWhileLoading = FilterWhileLoading(box, status, grid); });
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    during.Finish();
    EXPECT_TRUE(filteredWhileLoading) << "the grid was never seen filtered while the load ran";
    ASSERT_FALSE(LoadUnderWay(viewer));
    EXPECT_EQ(viewer.loadEnd, LoadEnd::Complete);
    EXPECT_EQ(ItemCount(viewer.grid), 200000 / 7);
    EXPECT_EQ(ItemText(viewer.grid, 0, 2), L"hit 7");
    EXPECT_EQ(ItemText(viewer.grid, ItemCount(viewer.grid) - 1, 2), L"hit 199997");
    EXPECT_EQ(WindowText(viewer.statusLine).rfind(L"28571 of 200000 rows match \"HIT\"", 0), 0u)
        << Narrow(WindowText(viewer.statusLine));
}

// A table cut at the row limit, sorted by a header click: the database
// brings other rows, and the filter applies to them.
TEST(Filter, AppliesToTheRowsADatabaseSortBrings)
{
    Limits limits(100);
    TempDir dir;
    const std::wstring path = dir.File(L"cut.db");
    MakeDatabase(path, "CREATE TABLE t(n, s);"
                       "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c LIMIT 1000)"
                       " INSERT INTO t SELECT n, CASE WHEN n % 7 = 0 THEN 'hit ' || n ELSE 'row ' || n END FROM c;");
    // The last hundred rows by n, as SQLite orders them, that hold "hit".
    std::vector<std::wstring> expected;
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT s FROM (SELECT s FROM t ORDER BY n DESC LIMIT 100) WHERE instr(s, 'hit')",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW)
            expected.push_back(Wide(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    ASSERT_FALSE(expected.empty());
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    TypeFilter(viewer, L"HIT");
    ClickHeader(viewer.grid, 1);
    ClickHeader(viewer.grid, 1);
    EXPECT_EQ(Column(viewer.grid, 2), expected);
    const std::wstring status = WindowText(viewer.statusLine);
    EXPECT_EQ(status.rfind(std::to_wstring(expected.size()) + L" of 100 rows match \"HIT\"", 0), 0u) << Narrow(status);
    EXPECT_NE(status.find(L"among the loaded rows"), std::wstring::npos) << Narrow(status);
}

// Esc in the box takes the filter away, and the load it came during reads
// on to its end, showing every row.
TEST(Filter, EscInTheBoxDuringALoadLeavesTheLoadRunning)
{
    TempDir dir;
    const std::wstring path = dir.File(L"many.db");
    MakeSlowView(path);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND box = viewer.filterBox, grid = viewer.grid, status = viewer.statusLine;
    std::atomic<bool> filtered{false}, cleared{false}, loadWentOn{false};
    WhenStatusShows during(status, L"Loading...", [&] {
        filtered = FilterWhileLoading(box, status, grid);
        if (!filtered)
            return;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(box, WM_KEYDOWN, VK_ESCAPE, 1, SMTO_NORMAL, 5000, &result);
        cleared = WindowText(box).empty();
        // Every row read shows again, and more keep coming.
        long long read = 0, shown = 0, firstShown = 0;
        if (!LoadProgress(status, grid, read, firstShown) || firstShown * 2 < read)
            return;
        for (ULONGLONG until = GetTickCount64() + 10000; GetTickCount64() < until && !loadWentOn;) {
            Sleep(50);
            loadWentOn = LoadProgress(status, grid, read, shown) && shown > firstShown;
        }
    });
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    during.Finish();
    ASSERT_TRUE(filtered) << "the grid was never seen filtered while the load ran";
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(loadWentOn) << "the rows read were not all shown, or the load stopped with the filter";
    ASSERT_FALSE(LoadUnderWay(viewer));
    EXPECT_EQ(viewer.loadEnd, LoadEnd::Complete);
    EXPECT_EQ(viewer.filterText, L"");
    EXPECT_EQ(ItemCount(viewer.grid), 200000);
    EXPECT_TRUE(open.lister.postedKeys.empty()) << "the Esc went on to the Lister";
}

}  // namespace

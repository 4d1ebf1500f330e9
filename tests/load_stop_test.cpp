// A load that takes long: Esc stops it, also while SQLite is busy inside a
// single step; its progress shows in the status line; and while it runs, the
// messages other threads send reach the viewer but start nothing.
//
// The load runs on the test's thread, inside the call that chose the entry.
// A helper thread plays the user: it waits until the status line reports
// progress (which also proves the load looks at its queue), then acts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/menus.h"
#include "viewer/instance.h"

namespace {

std::wstring LibraryVersion()
{
    const std::string version = sqlite3_libversion();
    return std::wstring(version.begin(), version.end());
}

std::wstring StoppedStatus(size_t rows, size_t columns)
{
    return std::to_wstring(rows) + L" rows (stopped, more rows may exist), " + std::to_wstring(columns) +
           L" columns  |  SQLite " + LibraryVersion();
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.rfind(prefix, 0) == 0; }

// "Loading... N rows (Esc stops)" with N a plain number.
bool IsProgressText(const std::wstring& text)
{
    const std::wstring head = L"Loading... ", tail = L" rows (Esc stops)";
    if (!StartsWith(text, head) || text.size() <= head.size() + tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::wstring number = text.substr(head.size(), text.size() - head.size() - tail.size());
    return number.find_first_not_of(L"0123456789") == std::wstring::npos;
}

// The tables the tests load:
//   0 "counted"  a plain table of three rows
//   1 "never"    a view that steps for a long time without yielding a row
//                (bounded, so that a broken stop fails the test instead of
//                hanging it: it ends by itself after some tens of seconds)
//   2 "slow"     a view that yields rows one by one, each after a scan of
//                2000 rows: a few thousand a second, never near the limit
//                of half a million in the time the tests take
const char* const Schema =
    "CREATE TABLE a_counted(v); INSERT INTO a_counted VALUES ('one'), ('two'), ('three');"
    "CREATE TABLE pad(k INTEGER);"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) INSERT INTO pad SELECT x FROM c;"
    "CREATE VIEW b_never AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000)"
    "  SELECT x FROM c WHERE x < 0;"
    "CREATE VIEW c_slow AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000)"
    "  SELECT x, -x AS y, (SELECT count(*) FROM pad WHERE k <= x) AS seen FROM c;";
constexpr int Counted = 0, Never = 2, Slow = 3;  // the list holds tables, then views, then the schema

// Runs `action` on a helper thread as soon as the status line shows the
// progress of a load, and remembers that text.
struct DuringLoad : WhenStatusShows {
    DuringLoad(HWND statusLine, std::function<void()> action)
        : WhenStatusShows(statusLine, L"Loading...", std::move(action))
    {
    }
};

// How long SQLite itself takes for a twentieth of b_never's steps: the view
// counts to 100000000 before it ends without a row.
ULONGLONG TwentiethOfNeverMs()
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    const ULONGLONG start = GetTickCount64();
    sqlite3_exec(db,
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000000)"
                 " SELECT x FROM c WHERE x < 0;",
                 nullptr, nullptr, nullptr);
    const ULONGLONG took = GetTickCount64() - start;
    sqlite3_close(db);
    return took;
}

struct Fixture {
    TempDir dir;
    std::wstring path = dir.File(L"long.db");
    Fixture() { MakeDatabase(path, Schema); }
};

std::vector<std::wstring> Column(const ViewerInstance& viewer, int item0, int count, int subItem)
{
    std::vector<std::wstring> texts;
    for (int i = item0; i < item0 + count; ++i)
        texts.push_back(ItemText(viewer.grid, i, subItem));
    return texts;
}

TEST(LoadStop, EscPostedOrSentToTheGridOrTheListStopsAStepThatYieldsNoRow)
{
    Fixture fixture;
    OpenViewer open(fixture.path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(viewer.catalogue.size(), 5u);
    ASSERT_EQ(viewer.catalogue[Never].label, L"[view] b_never");

    const struct {
        const char* what;
        HWND target;
        bool sent;  // past the queue, straight to the keyboard handling
    } ways[] = {
        {"posted to the grid", viewer.grid, false},
        {"posted to the table list", viewer.tableCombo, false},
        {"sent to the grid", viewer.grid, true},
    };
    const ULONGLONG wholeViewMs = 20 * TwentiethOfNeverMs();
    ASSERT_GT(wholeViewMs, 0u);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        std::atomic<ULONGLONG> escAt{0};
        DuringLoad during(viewer.statusLine, [&way, &escAt] {
            escAt = GetTickCount64();
            if (way.sent)
                SendMessageW(way.target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            else
                PostMessageW(way.target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        });
        ChooseTableListItem(open.window, viewer.tableCombo, Never);
        const ULONGLONG endedAt = GetTickCount64();
        during.Finish();

        ASSERT_TRUE(during.acted) << "no progress was shown";
        EXPECT_EQ(during.progress, L"Loading... 0 rows (Esc stops)");
        EXPECT_FALSE(LoadRunning(viewer));
        EXPECT_EQ(viewer.loadEnd, LoadEnd::Stopped);
        // Stopped inside the step: the load ended long before the view would
        // have. A stop that waits for the step to yield ends as late as that.
        EXPECT_LT(4 * (endedAt - escAt), wholeViewMs)
            << "stopped " << (endedAt - escAt) << " ms after the Esc; the view runs some " << wholeViewMs << " ms";
        EXPECT_EQ(viewer.lastError, L"");
        EXPECT_EQ(viewer.currentEntry, Never);
        EXPECT_EQ(RowCount(viewer.rows), 0u);
        EXPECT_EQ(HeaderCount(viewer.grid), 2);
        EXPECT_EQ(HeaderText(viewer.grid, 1), L"x");
        EXPECT_EQ(WindowText(viewer.statusLine), StoppedStatus(0, 1));
        EXPECT_EQ(viewer.statusBase, StoppedStatus(0, 1));

        // The Esc was consumed by the stop: nothing of it reaches the host.
        PumpMessages();
        EXPECT_TRUE(open.lister.postedKeys.empty());

        // The same viewer then loads another entry as usual.
        ChooseTableListItem(open.window, viewer.tableCombo, Counted);
        EXPECT_EQ(viewer.loadEnd, LoadEnd::Complete);
        EXPECT_EQ(Column(viewer, 0, 3, 1), (std::vector<std::wstring>{L"one", L"two", L"three"}));
        EXPECT_EQ(WindowText(viewer.statusLine), L"3 rows, 1 columns  |  SQLite " + LibraryVersion());
    }
}

TEST(LoadStop, TableStoppedPartWayKeepsItsRowsInLoadOrderAndSorts)
{
    Fixture fixture;
    OpenViewer open(fixture.path);
    ViewerInstance& viewer = open.viewer();

    // Typed, as far as the queue can tell: a key press with its release.
    DuringLoad during(viewer.statusLine, [&viewer] {
        PostMessageW(viewer.grid, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(viewer.grid, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    });
    ChooseTableListItem(open.window, viewer.tableCombo, Slow);
    during.Finish();
    ASSERT_TRUE(during.acted);
    EXPECT_TRUE(IsProgressText(during.progress)) << Narrow(during.progress);

    const size_t loaded = RowCount(viewer.rows);
    ASSERT_GT(loaded, 1u);
    ASSERT_LT(loaded, 500000u);
    EXPECT_EQ(viewer.loadEnd, LoadEnd::Stopped);
    EXPECT_FALSE(viewer.hasRowIds);
    EXPECT_EQ(ItemCount(viewer.grid), static_cast<int>(loaded));
    EXPECT_EQ(WindowText(viewer.statusLine), StoppedStatus(loaded, 3));
    // Load order: the rows as the view yielded them, numbered from 1.
    for (size_t row = 0; row < loaded; ++row) {
        ASSERT_EQ(CellString(viewer.rows, row, 0), std::to_wstring(row + 1)) << row;
        ASSERT_EQ(CellString(viewer.rows, row, 1), L"-" + std::to_wstring(row + 1)) << row;
    }
    const int last = static_cast<int>(loaded) - 1;
    EXPECT_EQ(ItemText(viewer.grid, last, 0), std::to_wstring(loaded));
    EXPECT_EQ(ItemText(viewer.grid, last, 1), std::to_wstring(loaded));

    // Sorted like any loaded entry: y ascending is x descending.
    ClickHeader(viewer.grid, 2);
    EXPECT_EQ(viewer.sortColumn, 1);
    EXPECT_EQ(ItemText(viewer.grid, 0, 1), std::to_wstring(loaded));
    EXPECT_EQ(ItemText(viewer.grid, 0, 0), std::to_wstring(loaded));
    EXPECT_EQ(ItemText(viewer.grid, last, 1), L"1");
    ClickHeader(viewer.grid, 0);
    EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"1");
    // The status still tells that the rows are not all there.
    EXPECT_EQ(viewer.statusBase, StoppedStatus(loaded, 3));
}

// What other threads send during the load is delivered, since the load looks
// at its queue, but none of it sorts, finds or copies, and the grid answers
// for no row that is not stored.
TEST(LoadStop, MessagesSentDuringALoadStartNothing)
{
    Fixture fixture;
    OpenViewer open(fixture.path);
    ViewerInstance& viewer = open.viewer();
    ClickHeader(viewer.grid, 1);  // the first entry sorted, to see that the load forgets it
    ASSERT_EQ(viewer.sortColumn, 0);
    ClickCell(viewer.grid, 0, 1);  // and a cell selected, which the copy would take
    // The host's find and copy, called from its own window's handlers.
    int findResult = -1, copyResult = -1;
    ThreadActor hostFind([&] {
        std::wstring needle = L"1";
        findResult = LoadPlugin().ListSearchTextW(open.window, needle.data(), 1 /* find first */);
    });
    ThreadActor hostCopy([&] { copyResult = LoadPlugin().ListSendCommand(open.window, 1 /* copy */, 0); });
    SetClipboardText(L"marker");

    std::wstring textDuring;
    DuringLoad during(viewer.statusLine, [&] {
        // A click on the second column's header, as the grid reports it.
        NMLISTVIEW click{};
        click.hdr.hwndFrom = viewer.grid;
        click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(viewer.grid));
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = 2;
        SendMessageW(open.window, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
        // The grid asked for a row that is not stored yet.
        wchar_t buffer[64] = L"untouched";
        NMLVDISPINFOW ask{};
        ask.hdr.hwndFrom = viewer.grid;
        ask.hdr.idFrom = click.hdr.idFrom;
        ask.hdr.code = LVN_GETDISPINFOW;
        ask.item.mask = LVIF_TEXT;
        ask.item.iItem = 400000;
        ask.item.iSubItem = 1;
        ask.item.pszText = buffer;
        ask.item.cchTextMax = 64;
        SendMessageW(open.window, WM_NOTIFY, ask.hdr.idFrom, reinterpret_cast<LPARAM>(&ask));
        textDuring = buffer;
        hostFind.Send();
        hostCopy.Send();
        // Then the user stops the load.
        PostMessageW(viewer.tableCombo, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    });
    ChooseTableListItem(open.window, viewer.tableCombo, Slow);
    during.Finish();
    ASSERT_TRUE(during.acted);

    EXPECT_EQ(textDuring, L"untouched");
    EXPECT_EQ(findResult, 1) << "the find answers an error while loading";
    EXPECT_EQ(copyResult, 1) << "the copy answers an error while loading";
    EXPECT_EQ(ClipboardText(), L"marker");
    // Still the stopped view, unsorted.
    EXPECT_EQ(viewer.currentEntry, Slow);
    EXPECT_EQ(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0), Slow);
    EXPECT_EQ(viewer.loadEnd, LoadEnd::Stopped);
    EXPECT_EQ(viewer.columnNames, (std::vector<std::wstring>{L"x", L"y", L"seen"}));
    EXPECT_EQ(viewer.sortColumn, -1);
    EXPECT_EQ(HeaderFormat(viewer.grid, 2) & (HDF_SORTUP | HDF_SORTDOWN), 0);
    const size_t loaded = RowCount(viewer.rows);
    ASSERT_GT(loaded, 0u);
    EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"1");
    EXPECT_EQ(WindowText(viewer.statusLine), StoppedStatus(loaded, 3));
    EXPECT_TRUE(open.lister.postedKeys.empty());
}

TEST(LoadStop, ViewerClosedDuringALoadEndsItAndReleasesTheFile)
{
    Fixture fixture;
    auto open = std::make_unique<OpenViewer>(fixture.path);
    ViewerInstance& viewer = open->viewer();
    const HWND window = open->window;

    // The host closes the viewer from inside a message the load delivers.
    ThreadActor closer([window] { LoadPlugin().ListCloseWindow(window); });
    DuringLoad during(viewer.statusLine, [&closer] { closer.Send(); });
    ChooseTableListItem(window, viewer.tableCombo, Never);
    during.Finish();
    ASSERT_TRUE(during.acted);

    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetWindow(open->lister.hwnd, GW_CHILD), nullptr);
    EXPECT_TRUE(FileIsFree(fixture.path)) << "the connection outlived the viewer";
    open->window = nullptr;  // closed already
    open.reset();
}

}  // namespace

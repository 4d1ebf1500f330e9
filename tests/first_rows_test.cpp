// A big table shows its first rows while the rest loads: the grid reports
// rows before the call that loads returns, its count grows without moving the
// view or the selection, the user scrolls and clicks meanwhile, the commands
// that need every row do nothing, and the host's calls that replace or close
// the viewer stop the load first.
//
// The load runs on the test's thread. A helper thread plays the clock: it
// watches the grid (its messages are answered only from inside the load) and,
// when rows are there, asks the test's thread to act, through a window of
// that thread, the way the user's input and the host's own messages arrive.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/menus.h"
#include "viewer/instance.h"

namespace {

constexpr int BigRows = 200000;
constexpr int Big = 0, Small = 1, Paced = 3;  // entries of big.db

// a_big: id, name "row i", n a scrambled number, and a longer note;
// b_small: three rows; c_paced: a_big's rows at a few tens of thousands a
// second, each after a scan of a 100-row pad, so that a load surely runs
// long enough to act during it.
const std::string BigSchema =
    "PRAGMA journal_mode=OFF;"
    "CREATE TABLE a_big(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);"
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
    std::to_string(BigRows) +
    ")"
    "  INSERT INTO a_big(name, n, note) SELECT 'row ' || i, (i * 7919) % 200003,"
    "  'a note of some length, to make the rows a little wider, ' || i FROM c;"
    "CREATE TABLE b_small(v); INSERT INTO b_small VALUES ('one'), ('two'), ('three');"
    "CREATE TABLE pad(k INTEGER);"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100) INSERT INTO pad SELECT x FROM c;"
    "CREATE VIEW c_paced AS SELECT id, name, n, note FROM a_big WHERE (SELECT count(*) FROM pad WHERE k <= id % 7) >= 0;";

std::wstring LibraryVersion()
{
    const std::string version = sqlite3_libversion();
    return std::wstring(version.begin(), version.end());
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.rfind(prefix, 0) == 0; }

// A file of a few kilobytes whose first entry, the one ListLoadW loads, is a
// view yielding rows at a pace of its own, whatever the machine's speed: no
// table is there to come before it.
constexpr int PacedRows = 60000;
const std::string PacedSchema =
    "CREATE VIEW paced AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
    std::to_string(PacedRows) +
    ") SELECT i AS id, 'row ' || i AS name, (i * 7919) % 200003 AS n, 'a note, ' || i AS note FROM c"
    " WHERE (WITH RECURSIVE p(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM p WHERE k < 100)"
    " SELECT count(*) FROM p WHERE k <= i % 7) >= 0;";

struct Files {
    TempDir dir;
    std::wstring big = dir.File(L"big.db");
    std::wstring paced = dir.File(L"paced.db");
    std::wstring small = dir.File(L"small.db");
    std::wstring other = dir.File(L"other.db");
    Files()
    {
        MakeDatabase(big, BigSchema);
        MakeDatabase(paced, PacedSchema);
        MakeDatabase(small, "CREATE TABLE s(v); INSERT INTO s VALUES ('small');");
        MakeDatabase(other, "CREATE TABLE o(a, b); INSERT INTO o VALUES ('x', 1), ('y', 2);");
    }
};

// Files made once: the big one takes a while.
Files& SharedFiles()
{
    static Files files;
    return files;
}

// Runs an action on the test's thread from inside a load, at the first look
// at the queue at which the grid shows more than `rows` rows: a message
// posted just before the load, and posted again while too few rows are
// there, as the user's input or the host's own messages arrive.
struct WhenRows {
    const ViewerInstance* viewer = nullptr;
    int rows = 0;
    std::function<void()> action;
    bool done = false;
    int countThen = -1;  // the grid's count when the action ran
    ThreadActor actor{[this] { Look(); }};

    // Before the load starts: the action runs from inside it.
    void Post() const { actor.Post(); }
    void Look()
    {
        if (!LoadUnderWay(*viewer))
            return;  // the load has ended; the action never ran
        const int count = ItemCount(viewer->grid);
        if (count <= rows) {
            actor.Post();
            return;
        }
        countThen = count;
        action();
        done = true;
    }
};

// The grid's item count as another thread sees it, or -1 when the test's
// thread did not answer in time.
int CountFromHelper(HWND grid)
{
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(grid, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count))
        return -1;
    return static_cast<int>(count);
}

int TopIndex(HWND grid) { return static_cast<int>(SendMessageW(grid, LVM_GETTOPINDEX, 0, 0)); }
int NextItem(HWND grid, int flag) { return static_cast<int>(SendMessageW(grid, LVM_GETNEXTITEM, -1, flag)); }

std::wstring BigStatus()
{
    return std::to_wstring(BigRows) + L" rows, 4 columns  |  SQLite " + LibraryVersion();
}

TEST(FirstRows, GridReportsRowsBeforeTheLoadEndsAndTheCountGrows)
{
    const Files& files = SharedFiles();
    ListerWindow lister;
    std::atomic<bool> returned{false};
    std::vector<int> counts;  // seen from inside the load
    std::wstring statusWithRows;

    HelperThread helper([&] {
        const ULONGLONG deadline = GetTickCount64() + 60000;
        HWND viewerWindow = nullptr, grid = nullptr;
        bool paused = false;
        while (!returned && GetTickCount64() < deadline) {
            if (!grid) {
                viewerWindow = FindWindowExW(lister.hwnd, nullptr, ViewerClassName, nullptr);
                grid = viewerWindow ? FindWindowExW(viewerWindow, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
            }
            if (grid) {
                const int count = CountFromHelper(grid);
                const std::wstring status = WindowText(InstanceOf(viewerWindow)->statusLine);
                if (!returned && count >= 0) {
                    counts.push_back(count);
                    if (count > 0 && statusWithRows.empty())
                        statusWithRows = status;
                }
                // A fast machine may read the whole table before the count's
                // first growth is due. The host keeping the thread busy a
                // while holds the load up past it, whatever the machine.
                if (count > 0 && !paused) {
                    paused = true;
                    SendMessageTimeoutW(lister.hwnd, ListerBusyMessage, 400, 0, SMTO_NORMAL, 5000, nullptr);
                }
            }
            Sleep(5);
        }
    });
    std::wstring path = files.paced;
    HWND window = LoadPlugin().ListLoadW(lister.hwnd, path.data(), 0);
    // The load runs from the host's loop once the call has returned.
    PumpMessages();
    returned = true;
    helper.Join();
    ASSERT_NE(window, nullptr);

    std::vector<int> shown;
    std::copy_if(counts.begin(), counts.end(), std::back_inserter(shown), [](int count) { return count > 0; });
    ASSERT_FALSE(shown.empty()) << "no rows were shown before the load ended";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_LT(shown.front(), PacedRows);
    EXPECT_GT(shown.back(), shown.front()) << "the count did not grow during the load";
    EXPECT_TRUE(StartsWith(statusWithRows, L"Loading... ")) << Narrow(statusWithRows);
    EXPECT_TRUE(statusWithRows.ends_with(L" rows (Esc stops)")) << Narrow(statusWithRows);

    ViewerInstance& viewer = *InstanceOf(window);
    EXPECT_EQ(ItemCount(viewer.grid), PacedRows);
    EXPECT_NE(viewer.loadEnd, LoadEnd::Stopped);
    EXPECT_EQ(viewer.readingRows, nullptr);
    EXPECT_EQ(WindowText(viewer.statusLine),
              std::to_wstring(PacedRows) + L" rows, 4 columns  |  SQLite " + LibraryVersion());
    EXPECT_EQ(HeaderText(viewer.grid, 2), L"name");
    EXPECT_EQ(ItemText(viewer.grid, PacedRows - 1, 2), L"row " + std::to_wstring(PacedRows));
    LoadPlugin().ListCloseWindow(window);
    PumpMessages();
}

// During the load the user scrolls, clicks a cell, moves with the keys, and
// tries what needs every row: the scrolls, the click and the keys work and
// the load goes on; the sort, the find, the copy and select-all, by the host
// or by keys, do nothing. Once loaded, the sort and the find cover every row.
TEST(FirstRows, ScrollsAndClicksWorkDuringALoadAndWholeEntryCommandsWaitForIt)
{
    const Files& files = SharedFiles();
    OpenViewer open(files.big);
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, Small);
    ASSERT_EQ(RowCount(viewer.rows), 3u);
    SetClipboardText(L"marker");

    int topAfterEnsure = -1, topAfterScroll = -1, clicked = -1, countAtClick = -1;
    int topLater = -1, selectedLater = -1, focusedLater = -1, sortDuring = 0, selectedAfterAll = -2;
    int findResult = -1, copyResult = -1, selectAllResult = -1, selectedAfterDown = -1, selectedAfterUp = -1;
    std::wstring statusAtClick;
    WhenRows act{&viewer, 1000, [&] {
        countAtClick = ItemCount(viewer.grid);
        SendMessageW(viewer.grid, LVM_ENSUREVISIBLE, static_cast<WPARAM>(countAtClick - 1), FALSE);
        topAfterEnsure = TopIndex(viewer.grid);
        RECT item{LVIR_BOUNDS};
        SendMessageW(viewer.grid, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        SendMessageW(viewer.grid, LVM_SCROLL, 0, -10 * (item.bottom - item.top));
        topAfterScroll = TopIndex(viewer.grid);
        clicked = topAfterScroll + 2;
        ClickCell(viewer.grid, clicked, 2);
        statusAtClick = WindowText(viewer.statusLine);
        // The keys move among the rows shown; Ctrl+C and Ctrl+A do nothing.
        SendMessageW(viewer.grid, WM_KEYDOWN, VK_DOWN, 1);
        selectedAfterDown = NextItem(viewer.grid, LVNI_SELECTED);
        SendMessageW(viewer.grid, WM_KEYDOWN, VK_UP, 1);
        selectedAfterUp = NextItem(viewer.grid, LVNI_SELECTED);
        {
            HeldKeys ctrl(true, false);
            SendMessageW(viewer.grid, WM_KEYDOWN, 'C', 1);
            SendMessageW(viewer.grid, WM_KEYDOWN, 'A', 1);
        }

        ClickHeader(viewer.grid, 3);
        sortDuring = viewer.sortColumn;
        std::wstring needle = L"row 1";
        findResult = LoadPlugin().ListSearchTextW(open.window, needle.data(), 1);
        copyResult = LoadPlugin().ListSendCommand(open.window, 1, 0);
        selectAllResult = LoadPlugin().ListSendCommand(open.window, 3, 0);
        selectedAfterAll = static_cast<int>(SendMessageW(viewer.grid, LVM_GETSELECTEDCOUNT, 0, 0));
    }};
    // Then the count grows on under the view, the selection and the focus.
    WhenRows later{&viewer, 0, [&] {
        topLater = TopIndex(viewer.grid);
        selectedLater = NextItem(viewer.grid, LVNI_SELECTED);
        focusedLater = NextItem(viewer.grid, LVNI_FOCUSED);
    }};
    act.action = [&, first = act.action] {
        first();
        later.rows = countAtClick;
        later.Post();
    };
    act.Post();
    ChooseTableListItem(open.window, viewer.tableCombo, Paced);

    ASSERT_TRUE(act.done) << "no rows were shown during the load";
    EXPECT_GT(topAfterEnsure, 900);
    EXPECT_LT(topAfterScroll, topAfterEnsure);
    EXPECT_GT(countAtClick, clicked);
    EXPECT_TRUE(StartsWith(statusAtClick, L"Loading... ")) << Narrow(statusAtClick);
    EXPECT_TRUE(statusAtClick.ends_with(L" rows (Esc stops)  |  " + std::to_wstring(clicked + 1) + L": name"))
        << Narrow(statusAtClick);
    EXPECT_EQ(selectedAfterDown, clicked + 1);
    EXPECT_EQ(selectedAfterUp, clicked);
    EXPECT_EQ(sortDuring, -1);
    EXPECT_EQ(findResult, 1);
    EXPECT_EQ(copyResult, 1);
    EXPECT_EQ(selectAllResult, 1);
    EXPECT_EQ(selectedAfterAll, 1) << "select-all acted during the load";
    EXPECT_EQ(ClipboardText(), L"marker");
    ASSERT_TRUE(later.done) << "the count did not grow after the click";
    EXPECT_GT(later.countThen, countAtClick);
    EXPECT_EQ(topLater, topAfterScroll);
    EXPECT_EQ(selectedLater, clicked);
    EXPECT_EQ(focusedLater, clicked);

    // Loaded in full, the view, the selection and the named cell as they were.
    EXPECT_NE(viewer.loadEnd, LoadEnd::Stopped);
    EXPECT_EQ(RowCount(viewer.rows), static_cast<size_t>(BigRows));
    EXPECT_EQ(ItemCount(viewer.grid), BigRows);
    EXPECT_EQ(TopIndex(viewer.grid), topAfterScroll);
    EXPECT_EQ(NextItem(viewer.grid, LVNI_SELECTED), clicked);
    EXPECT_EQ(WindowText(viewer.statusLine), BigStatus() + L"  |  " + std::to_wstring(clicked + 1) + L": name");
    EXPECT_EQ(HeaderFormat(viewer.grid, 3) & (HDF_SORTUP | HDF_SORTDOWN), 0);

    // The find reaches the last row, the sort orders all of them.
    std::wstring needle = L"row " + std::to_wstring(BigRows);
    ASSERT_EQ(LoadPlugin().ListSearchTextW(open.window, needle.data(), 1), 0);
    EXPECT_EQ(ItemText(viewer.grid, NextItem(viewer.grid, LVNI_SELECTED), 2), needle);
    int lowest = 200003, highest = -1;
    for (long long i = 1; i <= BigRows; ++i) {
        lowest = std::min(lowest, static_cast<int>(i * 7919 % 200003));
        highest = std::max(highest, static_cast<int>(i * 7919 % 200003));
    }
    ClickHeader(viewer.grid, 3);
    ASSERT_EQ(viewer.sortColumn, 2);
    EXPECT_EQ(ItemText(viewer.grid, 0, 3), std::to_wstring(lowest));
    EXPECT_EQ(ItemText(viewer.grid, BigRows - 1, 3), std::to_wstring(highest));
}

// What the host or the user asks during a load that replaces or closes what
// it loads: the load stops first, then the request is carried out. Each
// arrives as a message posted to a window of the host's thread.
TEST(FirstRows, RequestsThatReplaceOrCloseTheViewerStopTheLoadFirst)
{
    const Files& files = SharedFiles();
    enum class Request { ChooseEntry, NextFile, NextFileNotADatabase, Close };
    const struct {
        const char* what;
        Request request;
    } cases[] = {
        {"another entry chosen in the table list", Request::ChooseEntry},
        {"ListLoadNextW with another database", Request::NextFile},
        {"ListLoadNextW with a file that is no database", Request::NextFileNotADatabase},
        {"ListCloseWindow", Request::Close},
    };
    const std::wstring notADatabase = files.dir.File(L"plain.txt");
    WriteBytes(notADatabase, "just text, no database");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto open = std::make_unique<OpenViewer>(files.small);
        const HWND window = open->window;
        ViewerInstance& viewer = open->viewer();
        int nestedResult = -1;
        WhenRows request{&viewer, 0, [&] {
            std::wstring path = c.request == Request::NextFile ? files.other : notADatabase;
            switch (c.request) {
            case Request::ChooseEntry:
                ChooseTableListItem(window, viewer.tableCombo, Small);
                break;
            case Request::NextFile:
            case Request::NextFileNotADatabase:
                nestedResult = LoadPlugin().ListLoadNextW(open->lister.hwnd, window, path.data(), 0);
                break;
            case Request::Close:
                LoadPlugin().ListCloseWindow(window);
                break;
            }
        }};
        request.Post();
        // The load of the big file runs from the host's loop once the
        // switch has returned.
        std::wstring big = files.big;
        const int outerResult = LoadPlugin().ListLoadNextW(open->lister.hwnd, window, big.data(), 0);
        PumpMessages();
        ASSERT_TRUE(request.done) << "no rows were shown during the load";
        PumpMessages();

        switch (c.request) {
        case Request::ChooseEntry:
            EXPECT_EQ(outerResult, 0);
            EXPECT_EQ(viewer.currentEntry, Small);
            EXPECT_EQ(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0), Small);
            EXPECT_EQ(ItemCount(viewer.grid), 3);
            EXPECT_EQ(ItemText(viewer.grid, 2, 1), L"three");
            EXPECT_EQ(WindowText(viewer.statusLine), L"3 rows, 1 columns  |  SQLite " + LibraryVersion());
            EXPECT_TRUE(FileIsFree(files.small));
            break;
        case Request::NextFile:
            EXPECT_EQ(nestedResult, 0);
            EXPECT_EQ(outerResult, 0);
            EXPECT_EQ(ComboItems(viewer.tableCombo).front(), L"[table] o");
            EXPECT_EQ(ItemCount(viewer.grid), 2);
            EXPECT_EQ(ItemText(viewer.grid, 1, 1), L"y");
            EXPECT_EQ(WindowText(viewer.statusLine), L"2 rows, 2 columns  |  SQLite " + LibraryVersion());
            EXPECT_TRUE(FileIsFree(files.big)) << "the file whose load was stopped is still held";
            EXPECT_FALSE(FileIsFree(files.other));
            break;
        case Request::NextFileNotADatabase:
            // Refused at once; the load it ran into goes on to the end.
            EXPECT_EQ(nestedResult, 1);
            EXPECT_EQ(outerResult, 0);
            EXPECT_NE(viewer.loadEnd, LoadEnd::Stopped);
            EXPECT_EQ(ItemCount(viewer.grid), BigRows);
            EXPECT_EQ(WindowText(viewer.statusLine), BigStatus());
            break;
        case Request::Close:
            EXPECT_FALSE(IsWindow(window));
            EXPECT_EQ(GetWindow(open->lister.hwnd, GW_CHILD), nullptr);
            open->window = nullptr;  // closed already
            break;
        }
        open.reset();
        PumpMessages();
        EXPECT_TRUE(FileIsFree(files.big));
        EXPECT_TRUE(FileIsFree(files.small));
        EXPECT_TRUE(FileIsFree(files.other));
    }
}

// The exports return before anything that delivers the host's messages
// runs: a message the host posted before the call is still queued when it
// returns, and the rows arrive once the host's loop runs again.
TEST(FirstRows, TheLoadExportsDeliverNoMessagesOfTheHost)
{
    const Files& files = SharedFiles();
    enum class Export { ListLoadW, ListLoad, ListLoadNextW, ListLoadNext };
    const struct {
        const char* name;
        Export call;
    } cases[] = {{"ListLoadW", Export::ListLoadW},
                 {"ListLoad", Export::ListLoad},
                 {"ListLoadNextW", Export::ListLoadNextW},
                 {"ListLoadNext", Export::ListLoadNext}};
    constexpr UINT HostMessage = WM_APP + 77;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListerWindow lister;
        HWND window = nullptr;
        const bool next = c.call == Export::ListLoadNextW || c.call == Export::ListLoadNext;
        if (next) {
            std::wstring small = files.small;
            window = LoadPlugin().ListLoadW(lister.hwnd, small.data(), 0);
            ASSERT_NE(window, nullptr);
            PumpMessages();
        }
        ASSERT_TRUE(PostMessageW(lister.hwnd, HostMessage, 0, 0));
        std::wstring big = files.big;
        std::string bigAnsi = ToAnsi(big);
        switch (c.call) {
        case Export::ListLoadW:
            window = LoadPlugin().ListLoadW(lister.hwnd, big.data(), 0);
            break;
        case Export::ListLoad:
            window = LoadPlugin().ListLoad(lister.hwnd, bigAnsi.data(), 0);
            break;
        case Export::ListLoadNextW:
            EXPECT_EQ(LoadPlugin().ListLoadNextW(lister.hwnd, window, big.data(), 0), 0);
            break;
        case Export::ListLoadNext:
            EXPECT_EQ(LoadPlugin().ListLoadNext(lister.hwnd, window, bigAnsi.data(), 0), 0);
            break;
        }
        ASSERT_NE(window, nullptr);
        MSG message;
        EXPECT_TRUE(PeekMessageW(&message, lister.hwnd, HostMessage, HostMessage, PM_REMOVE))
            << "the host's message was delivered inside the call";
        EXPECT_LT(ItemCount(InstanceOf(window)->grid), BigRows);

        PumpMessages();
        EXPECT_EQ(ItemCount(InstanceOf(window)->grid), BigRows);
        EXPECT_EQ(WindowText(InstanceOf(window)->statusLine), BigStatus());
        LoadPlugin().ListCloseWindow(window);
    }
}

}  // namespace

// The SQL query: asked with Ctrl+E in the grid, typed into the query dialog
// and run as the user does; its result is an entry like any other, and no
// text can change the file.
#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/loading.h"
#include "editor/query_dialog.h"
#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "support/own_viewer.h"
#include "ui/entry_load.h"
#include "viewer/instance.h"

namespace {

// Runs SQL through the query dialog and checks what the viewer makes of it: grid, table list,
// status line, and the file on disk. RunQuery arms a DialogDriver, sends Ctrl+E, lets a step type
// and run the text, then pumps messages so that the load has happened when it returns a QueryRun.
// For accepted queries GridResult and SqliteResult put the grid and SQLite's own answer into the
// same shape, names first and then rows, so the two compare directly. Refused ones are judged by
// the dialog's error line. This bound, in milliseconds, limits every message sent to a dialog, so
// one that hangs fails the test instead of blocking it.
constexpr DWORD SendBoundMs = 10000;
constexpr UINT MenuQueryId = 5;  // the grid menu's "SQL query..."

// An error text and stayedOpen go together. After a query that ran, the error is empty and the
// caret still -1.
struct QueryRun {
    DialogReport report;
    bool stayedOpen = false;  // Run left the dialog open: the text may not run
    std::wstring error;       // its error line then
    int caret = -1;           // and where the caret stood
};

// Gives at most 2047 characters. The buffer starts zeroed, so a control that is gone or does not
// answer yields an empty text.
std::wstring ControlTextOf(HWND control)
{
    wchar_t text[2048] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        SendBoundMs, &ignored);
    return text;
}

// Ctrl+E in the grid opens the dialog; the text is typed over what it shows
// and Run pressed. A dialog that stays open is read, then cancelled. The
// posted load of a query that ran is delivered before this returns.
QueryRun RunQuery(HWND lister, ViewerInstance& viewer, const std::wstring& sql)
{
    QueryRun run;
    DialogScript script;
    script.owner = lister;
    script.title = QueryDialogCaption;
    // The driver has no button to press: the step below presses Run itself, and Cancel when the
    // dialog remains.
    script.button = 0;
    DialogStep step{DialogStep::Kind::Custom};
    step.action = [&](HWND dialog) {
        HWND edit = GetDlgItem(dialog, QueryEditId);
        DWORD_PTR result = 0;
        // Both messages are sent, not posted. When the second returns, the dialog has already
        // judged the text, and its error line can be read right away.
        if (!SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(sql.c_str()), SMTO_NORMAL,
                                 SendBoundMs, &result) ||
            !SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)), SMTO_NORMAL, SendBoundMs,
                                 &result))
            return false;
        // A dialog that has ended has no such control any more, which also reads as empty and so
        // counts as having run.
        run.error = ControlTextOf(GetDlgItem(dialog, QueryErrorId));
        if (run.error.empty())
            return true;  // it ran: the dialog ends by itself
        run.stayedOpen = true;
        DWORD start = 0, end = 0;
        // The pointers receive full 32-bit positions, where the message's return value has only 16
        // bits for each. Without a selection start and end are equal, so start is the caret.
        SendMessageTimeoutW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end),
                            SMTO_NORMAL, SendBoundMs, &result);
        run.caret = static_cast<int>(start);
        // Posted, so this step can return without waiting for the dialog to end.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    };
    script.steps.push_back(step);
    // Has to exist before the key is sent, because its step works on the dialog that the key
    // opens. The step holds `sql` and `run` by reference; both live until after Finish.
    DialogDriver driver(script);
    {
        // The inner block limits the held Ctrl to this one key, so that later messages are not
        // taken for shortcuts.
        HeldKeys ctrl(true, false);
        SendMessageW(viewer.grid, WM_KEYDOWN, 'E', 1);
    }
    run.report = driver.Finish();
    // Without this the caller would still see the entry that was shown before the query.
    PumpMessages();
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(run.report.found) << "no query dialog";
    EXPECT_TRUE(run.report.closed) << "the query dialog stayed open";
    return run;
}

// Serves OpenViewer and OwnViewer alike; all it needs is `lister` and `viewer()`.
template <typename Viewer>
QueryRun RunQuery(Viewer& open, const std::wstring& sql)
{
    return RunQuery(open.lister.hwnd, open.viewer(), sql);
}

// What SQLite itself gives for the query: the column names, then each row's
// texts as the grid shows them (NULL as "NULL").
std::vector<std::vector<std::wstring>> SqliteResult(const std::wstring& path, const std::string& sql)
{
    // Its first element is always the list of names, so a query without rows still gives one
    // element.
    std::vector<std::vector<std::wstring>> result;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // SQLite returns a null pointer for the text of an SQL NULL. The conversion also copies the
    // text, which is needed because the pointer is good only until the next step.
    const auto wide = [](const unsigned char* text) {
        return text ? Wide(reinterpret_cast<const char*>(text)) : std::wstring(L"NULL");
    };
    EXPECT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const int columns = sqlite3_column_count(statement);
    std::vector<std::wstring> names;
    for (int i = 0; i < columns; ++i)
        names.push_back(Wide(sqlite3_column_name(statement, i)));
    result.push_back(names);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::wstring> row;
        for (int i = 0; i < columns; ++i)
            row.push_back(wide(sqlite3_column_text(statement, i)));
        result.push_back(row);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// The same from the grid: its headers after "#", then its rows.
std::vector<std::vector<std::wstring>> GridResult(HWND grid)
{
    std::vector<std::vector<std::wstring>> result;
    // Column 0 is the row number and no part of the result, so a grid with four headers has three
    // columns, read from 1 to 3.
    const int columns = HeaderCount(grid) - 1;
    std::vector<std::wstring> names;
    for (int i = 1; i <= columns; ++i)
        names.push_back(HeaderText(grid, i));
    result.push_back(names);
    for (int item = 0; item < ItemCount(grid); ++item) {
        std::vector<std::wstring> row;
        for (int i = 1; i <= columns; ++i)
            row.push_back(ItemText(grid, item, i));
        result.push_back(row);
    }
    return result;
}

// Holds names only, not sizes or times. The entries "." and ".." are among them each time and so
// do not disturb a comparison, and the set makes the order of the listing irrelevant. A folder
// that cannot be listed gives an empty set.
std::set<std::wstring> FilesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // The first name came with the search handle, hence the test at the end of the loop.
    do {
        names.insert(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Small, but with the cases the tests need: a NULL in each table, a customer with two orders,
// whole and fractional totals, and an index for the REINDEX text to name.
constexpr char Shop[] =
    "CREATE TABLE customer(id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, total REAL, note TEXT);"
    "CREATE INDEX orders_customer ON orders(customer);"
    "INSERT INTO customer VALUES (1, 'Ann', 'Berlin'), (2, 'Bob', 'Paris'), (3, 'Cid', NULL);"
    "INSERT INTO orders VALUES (1, 1, 9.5, 'first'), (2, 1, 20, NULL), (3, 2, 7.25, 'gift'), (4, 3, 1, 'x');";


// Runs each query in one viewer and compares the whole grid with SQLite's answer for the same
// text, then checks the order of the entries that have piled up.
TEST(Query, ResultEqualsSqlitesOwn)
{
    TempDir dir;
    const std::wstring path = dir.File(L"shop.db");
    MakeDatabase(path, Shop);
    OpenViewer open(path);
    // A join, an aggregate, a WITH clause, a result in which two columns are called id and two are
    // called name, and a result with no rows, where only the headers are left to compare.
    const std::vector<std::string> queries = {
        "SELECT c.name, o.total, o.note FROM customer c JOIN orders o ON o.customer = c.id ORDER BY o.id",
        "SELECT customer, count(*), sum(total) FROM orders GROUP BY customer ORDER BY customer",
        "WITH big AS (SELECT * FROM orders WHERE total > 5) SELECT id, note FROM big ORDER BY id DESC",
        "SELECT c.id, o.id, c.name AS name, o.note AS name FROM customer c, orders o WHERE o.customer = c.id",
        "SELECT name, city FROM customer WHERE id > 99",
    };
    for (const std::string& sql : queries) {
        SCOPED_TRACE(sql);
        const QueryRun run = RunQuery(open, Wide(sql.c_str()));
        ASSERT_FALSE(run.stayedOpen) << Narrow(run.error);
        const ViewerInstance& viewer = open.viewer();
        // Checked before the grid, so a mismatch below concerns the query's result and not some
        // other entry still on show.
        ASSERT_TRUE(IsQueryEntry(viewer, viewer.currentEntry));
        EXPECT_EQ(GridResult(viewer.grid), SqliteResult(path, sql));
        // rfind from position 0 can match only at the start, so this asks whether the text begins
        // with the prefix.
        EXPECT_EQ(WindowText(viewer.tableCombo).rfind(L"[query] ", 0), 0u) << Narrow(WindowText(viewer.tableCombo));
        EXPECT_EQ(WindowText(viewer.statusLine).find(L"Error"), std::wstring::npos);
    }
    // Newest first after the schema entry, and the list ends with the item
    // that asks for another.
    const std::vector<std::wstring> items = ComboItems(open.viewer().tableCombo);
    // Two tables, the schema, five queries and the closing item make 9. It is an ASSERT because
    // fixed places in the list are read next.
    ASSERT_EQ(items.size(), 2 + 1 + queries.size() + 1);
    EXPECT_EQ(items[2], L"[schema] sqlite_master");
    EXPECT_EQ(items[3], L"[query] SELECT name, city FROM customer WHERE id > 99");
    EXPECT_EQ(items.back(), L"SQL query...");
}

// The dialog opened some other way than Ctrl+E: what it shows first, and
// its list of the last queries; cancelled.
struct Shown {
    DialogReport report;
    std::wstring text;
    std::vector<std::wstring> history;
};

// `open` is called with the driver already waiting, since whatever it does brings up the dialog.
// The texts come from the driver's report, so they can be read after the dialog is gone. The
// history stays empty if there was no such list.
Shown CancelledDialog(HWND lister, const std::function<void()>& open)
{
    DialogScript script;
    script.owner = lister;
    script.title = QueryDialogCaption;
    script.button = IDCANCEL;
    DialogDriver driver(script);
    open();
    Shown shown;
    shown.report = driver.Finish();
    PumpMessages();
    EXPECT_TRUE(shown.report.found) << "no query dialog";
    shown.text = shown.report.ControlText(QueryEditId);
    if (const DialogControl* list = shown.report.Control(QueryHistoryId))
        shown.history = list->items;
    return shown;
}

TEST(Query, TheTableListAndTheMenuOpenTheDialogAndTheEntryStaysUntilARun)
{
    TempDir dir;
    const std::wstring path = dir.File(L"shop.db");
    MakeDatabase(path, Shop);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    const auto before = GridResult(viewer.grid);
    // The last item is the one that asks for a query. With two tables and the schema before it,
    // its index is 3.
    const int last = static_cast<int>(ComboItems(viewer.tableCombo).size()) - 1;

    // The first time: the whole table shown, its name quoted.
    Shown shown = CancelledDialog(open.lister.hwnd, [&] { ChooseTableListItem(open.window, viewer.tableCombo, last); });
    EXPECT_EQ(shown.text, L"SELECT * FROM \"customer\"");
    EXPECT_EQ(viewer.currentEntry, 0);
    // Choosing the item moved the list's own selection; after a cancel it must be back on the
    // entry the grid still shows.
    EXPECT_EQ(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(GridResult(viewer.grid), before);

    // The trailing comment is there to show that the text comes back exactly as typed.
    const std::wstring sql = L"SELECT city FROM customer -- where they live";
    ASSERT_FALSE(RunQuery(open, sql).stayedOpen);
    // Then the last query run, which heads the list of the last ones.
    shown = CancelledDialog(open.lister.hwnd, [&] {
        // Made before the message that opens the menu, as it has to pick the item while the menu
        // is up. The -1 stands for a menu asked for by keyboard, without a mouse position.
        MenuDriver menu(MenuQueryId);
        SendMessageW(viewer.grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(viewer.grid), -1);
        EXPECT_TRUE(menu.Finish().found);
    });
    EXPECT_EQ(shown.text, sql);
    ASSERT_FALSE(shown.history.empty());
    EXPECT_EQ(shown.history.front(), sql);
    // Cancelling the second dialog leaves the result of the earlier run on show.
    EXPECT_TRUE(IsQueryEntry(viewer, viewer.currentEntry));

    // Another file drops the query entries.
    const std::wstring other = dir.File(L"other.db");
    MakeDatabase(other, "CREATE TABLE t(x);");
    // The call takes a pointer to writable characters, so it gets a copy and `other` keeps its
    // value.
    std::wstring otherPath = other;
    ASSERT_EQ(LoadPlugin().ListLoadNextW(open.lister.hwnd, open.window, otherPath.data(), 0), 0);
    PumpMessages();
    EXPECT_EQ(ComboItems(viewer.tableCombo),
              (std::vector<std::wstring>{L"[table] t", L"[schema] sqlite_master", L"SQL query..."}));
}

TEST(Query, CellsAreViewedAsLoadedAndTheCaptionSaysWhenTheTextWasCut)
{
    TempDir dir;
    const std::wstring path = dir.File(L"tiny.db");
    MakeDatabase(path, "CREATE TABLE t(x);");
    OpenViewer open(path);
    // SQLite's printf repeats the character 5000 times here, which is more than the grid keeps,
    // whereas 'short' fits whole. The two columns give one cut and one uncut cell.
    ASSERT_FALSE(RunQuery(open, L"SELECT printf('%.5000c', 'x') AS long, 'short' AS short").stayedOpen);
    ViewerInstance& viewer = open.viewer();
    struct Case {
        int gridColumn;
        std::wstring caption;
        size_t characters;
    };
    // The grid keeps the first 3000 bytes of a text.
    const Case cases[] = {{1, L"long (read-only) (first 3000 characters)", 3000},
                          {2, L"short (read-only)", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.caption));
        DialogScript script;
        script.owner = open.lister.hwnd;
        script.title = c.caption;
        // No text has this length, so a step that never ran cannot pass for a measurement.
        LRESULT length = -1;
        DialogStep measure{DialogStep::Kind::Custom};
        measure.action = [&](HWND dialog) {
            DWORD_PTR result = 0;
            const bool answered = SendMessageTimeoutW(GetDlgItem(dialog, 150), WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL,
                                                      SendBoundMs, &result);
            length = static_cast<LRESULT>(result);
            return answered != 0;
        };
        script.steps.push_back(measure);
        DialogDriver driver(script);
        ClickCell(viewer.grid, 0, c.gridColumn, true);
        const DialogReport report = driver.Finish();
        ASSERT_TRUE(report.found) << "closed instead: " << Narrow(report.strayTitle);
        EXPECT_EQ(length, static_cast<LRESULT>(c.characters));
    }
}

// Eleven runs for ten places: the entry of SELECT 1 must be gone, and SELECT 11 must lead.
TEST(Query, TenQueryEntriesStayTheOldestGoingFirst)
{
    TempDir dir;
    const std::wstring path = dir.File(L"tiny.db");
    MakeDatabase(path, "CREATE TABLE t(x);");
    OpenViewer open(path);
    for (int i = 1; i <= 11; ++i)
        ASSERT_FALSE(RunQuery(open, L"SELECT " + std::to_wstring(i)).stayedOpen);
    std::vector<std::wstring> expected = {L"[table] t", L"[schema] sqlite_master"};
    for (int i = 11; i >= 2; --i)
        expected.push_back(L"[query] SELECT " + std::to_wstring(i));
    expected.push_back(L"SQL query...");
    EXPECT_EQ(ComboItems(open.viewer().tableCombo), expected);
    // Choosing one again runs it again.
    ChooseTableListItem(open.window, open.viewer().tableCombo, 5);
    // Index 5 follows the table, the schema and the entries for 11, 10 and 9, so it is SELECT 8.
    // Until now the grid showed 11, so the 8 proves that the choice had an effect.
    EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"8");
}

// Every text of the table is answered with a message, and leaves the file
// and the folder as a plain SELECT leaves them (on a WAL file a read-only
// connection makes -wal and -shm files beside it).
void ExpectRefusalsChangeNothing(const std::string& journal)
{
    TempDir dir;
    const std::wstring path = dir.File(L"shop.db");
    // The journal text goes first, so the tables are already created in that mode. WAL is stored
    // in the file and holds for later connections too.
    MakeDatabase(path, journal + Shop);
    {
        // The block closes this viewer before the bytes and names are recorded, so the state
        // compared against is that of a file once viewed and closed again.
        OpenViewer plain(path);
        ASSERT_FALSE(RunQuery(plain, L"SELECT * FROM customer").stayedOpen);
    }
    const std::string before = ReadBytes(path);
    const std::set<std::wstring> files = FilesIn(dir.path);
    // Nothing creates this file in the test itself; if a text did, the folder listing at the end
    // would show it.
    const std::wstring elsewhere = dir.File(L"other.db");
    const std::wstring texts[] = {
        L"INSERT INTO customer(name) VALUES ('Dan')",
        L"UPDATE customer SET name = 'Eve'",
        L"DELETE FROM orders",
        L"DELETE FROM orders RETURNING id",
        L"DROP TABLE orders",
        L"CREATE TABLE more(x)",
        L"CREATE TEMP TABLE more(x)",
        L"ALTER TABLE customer ADD COLUMN age",
        L"REINDEX orders_customer",
        L"ANALYZE",
        L"VACUUM",
        L"VACUUM INTO '" + elsewhere + L"'",
        L"ATTACH '" + elsewhere + L"' AS other",
        L"BEGIN",
        L"SAVEPOINT here",
        L"PRAGMA writable_schema=1",
        L"PRAGMA user_version=5",
        L"PRAGMA journal_mode=WAL",
        L"PRAGMA journal_mode=DELETE",
        L"PRAGMA soft_heap_limit=1",
        L"PRAGMA temp_store_directory='" + dir.path + L"'",
        L"SELECT 1; DELETE FROM orders",
        L"WITH gone AS (SELECT id FROM orders) DELETE FROM orders WHERE id IN gone",
    };
    OpenViewer open(path);
    // All refusals run in the same viewer, so this entry must still be current after each of them.
    const int shown = open.viewer().currentEntry;
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(Narrow(text));
        const QueryRun run = RunQuery(open, text);
        EXPECT_TRUE(run.stayedOpen);
        EXPECT_FALSE(run.error.empty());
        EXPECT_EQ(open.viewer().currentEntry, shown) << "the entry shown changed";
    }
    // The one function that would load code: refused by the engine, at the
    // check or while it steps, in its own words.
    {
        // Two outcomes are accepted: the dialog stays open with an error, or the query starts and
        // the status line says that it was stopped.
        const QueryRun run = RunQuery(open, L"SELECT load_extension('x')");
        const std::wstring status = WindowText(open.viewer().statusLine);
        EXPECT_TRUE(run.stayedOpen ? !run.error.empty() : status.find(L"  |  stopped: ") != std::wstring::npos)
            << Narrow(run.error) << " / " << Narrow(status);
    }
    // The texts above need only some message; these two pin down the wording, one for a second
    // statement and one for a single statement that writes.
    EXPECT_EQ(RunQuery(open, L"SELECT 1; DELETE FROM orders").error, L"Only one statement can run at a time.");
    EXPECT_EQ(RunQuery(open, L"DELETE FROM orders").error, L"Only a statement that reads can run here.");
    // Closed by hand, so that whatever closing does to the file falls before the comparison. The
    // handle is then cleared because it no longer names a window.
    LoadPlugin().ListCloseWindow(open.window);
    open.window = nullptr;
    // A plain comparison inside EXPECT_TRUE, so a failure prints this message and not two whole
    // databases.
    EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
    EXPECT_EQ(FilesIn(dir.path), files) << "a file was made or removed beside it";
}

TEST(Query, TextsThatWouldChangeTheFileAreRefused)
{
    {
        SCOPED_TRACE("rollback journal");
        ExpectRefusalsChangeNothing("");
    }
    {
        SCOPED_TRACE("WAL");
        ExpectRefusalsChangeNothing("PRAGMA journal_mode=WAL;");
    }
}

TEST(Query, TrailingSemicolonsAndCommentsRunAndSortByTheDatabase)
{
    TempDir dir;
    const std::wstring path = dir.File(L"shop.db");
    MakeDatabase(path, Shop);
    OwnViewer open(path);
    // Three rows of the four in `orders`, with no memory limit, so the load is certain to be cut.
    const Limits limits(3, 0);
    // Cut at the limit, the sort goes to the database, which wraps the query:
    // its trailing comment must not swallow the wrapper.
    const QueryRun run = RunQuery(open, L"SELECT id, total FROM orders -- the orders\r\n;;\r\n");
    ASSERT_FALSE(run.stayedOpen) << Narrow(run.error);
    ViewerInstance& viewer = open.viewer();
    EXPECT_EQ(viewer.loadEnd, LoadEnd::LimitHit);
    // The first click sorts ascending, the second descending. Messages are pumped after each, so
    // the first reload is complete before the next click.
    ClickHeader(viewer.grid, 2);
    PumpMessages();
    ClickHeader(viewer.grid, 2);  // descending
    PumpMessages();
    const std::wstring status = WindowText(viewer.statusLine);
    EXPECT_NE(status.find(L"sorted by the database"), std::wstring::npos) << Narrow(status);
    // Ascending, the grid held the totals 1, 7.25 and 9.5. Descending it must hold 20, 9.5 and
    // 7.25, and 20 was not among the loaded rows: turning them round is not enough, the database
    // has to be read again.
    EXPECT_EQ(GridResult(viewer.grid),
              SqliteResult(path, "SELECT id, total FROM orders ORDER BY total DESC LIMIT 3"));
}

TEST(Query, MisspeltColumnShowsSqlitesMessageWithTheCaretAtTheWord)
{
    TempDir dir;
    const std::wstring path = dir.File(L"shop.db");
    MakeDatabase(path, Shop);
    OpenViewer open(path);
    // The text before the word takes more UTF-8 bytes than characters.
    const std::wstring text = L"SELECT 'Grüße', nmae FROM customer";
    const QueryRun run = RunQuery(open, text);
    EXPECT_TRUE(run.stayedOpen);
    EXPECT_EQ(run.error, L"no such column: nmae");
    EXPECT_EQ(run.caret, static_cast<int>(text.find(L"nmae")));
}

// Each block takes one way for a load to end early and leaves it with its own loadEnd value. The
// limits are set in inner blocks, so none carries over to the next query.
TEST(Query, EndsAtTheRowAndMemoryLimitsAndOnEsc)
{
    TempDir dir;
    const std::wstring path = dir.File(L"tiny.db");
    MakeDatabase(path, "CREATE TABLE t(x);");
    OwnViewer open(path);
    {
        const Limits limits(1000, 0);
        // The recursion has no end of its own, so the row limit alone stops it, and at exactly
        // 1000 rows.
        RunQuery(open, L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c");
        EXPECT_EQ(open.viewer().loadEnd, LoadEnd::LimitHit);
        EXPECT_EQ(ItemCount(open.viewer().grid), 1000);
    }
    {
        // No row limit, but 4 << 20 = 4194304 bytes of memory.
        const Limits limits(0, 4 << 20);
        // The join would give 3000 x 3000 = 9 million rows, each with 400 hex digits. Even at one
        // byte a digit, little more than ten thousand rows fill the 4 MiB, so the memory limit
        // comes long before the end.
        RunQuery(open, L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 3000) "
                       L"SELECT a.x, b.x, hex(randomblob(200)) FROM c a, c b");
        EXPECT_EQ(open.viewer().loadEnd, LoadEnd::MemoryLimitHit);
        const std::wstring status = WindowText(open.viewer().statusLine);
        EXPECT_NE(status.find(L"memory limit reached"), std::wstring::npos) << Narrow(status);
    }
    {
        // Counts far beyond anything that ends soon, yielding no row until
        // then: Esc stops it while it runs.
        HWND grid = open.viewer().grid;
        // Set up before the query, because RunQuery returns only when the load is over. The key is
        // posted to the grid, so the running load has to look at its messages to notice it.
        WhenStatusShows esc(open.viewer().statusLine, L"Loading...",
                            [grid] { PostMessageW(grid, WM_KEYDOWN, VK_ESCAPE, 1); });
        RunQuery(open, L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 4000000000) "
                       L"SELECT count(*) FROM c");
        esc.Finish();
        EXPECT_TRUE(esc.acted);
        EXPECT_EQ(open.viewer().loadEnd, LoadEnd::Stopped);
    }
}

TEST(Query, RunTimeErrorKeepsTheRowsRead)
{
    TempDir dir;
    const std::wstring path = dir.File(L"tiny.db");
    // The column has no type, so 'three' stays a text. It selects the CASE branch that yields the
    // smallest 64-bit integer, whose positive counterpart does not fit into 64 bits. The first two
    // rows pass, and the third makes abs() fail.
    MakeDatabase(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), ('three');");
    OpenViewer open(path);
    // abs() of a text that is no number is 0; of a huge integer it fails.
    RunQuery(open, L"SELECT abs(CASE WHEN x = 'three' THEN -9223372036854775807 - 1 ELSE x END) FROM t");
    // The rows for 1 and 2 were read before the failure and must remain.
    EXPECT_EQ(ItemCount(open.viewer().grid), 2);
    const std::wstring status = WindowText(open.viewer().statusLine);
    EXPECT_EQ(status.rfind(L"2 rows", 0), 0u) << Narrow(status);
    const std::wstring ending = L"  |  stopped: integer overflow";
    // The reason must end the line, with something before it: the row count checked above.
    EXPECT_TRUE(status.size() > ending.size() && status.ends_with(ending)) << Narrow(status);
}

TEST(Query, LockedFileIsQueriedOnItsPrivateCopy)
{
    TempDir dir;
    const std::wstring path = dir.File(L"held.db");
    MakeDatabase(path, Shop);
    sqlite3* owner = nullptr;
    ASSERT_EQ(sqlite3_open(Narrow(path).c_str(), &owner), SQLITE_OK);
    // The open exclusive transaction keeps other connections from reading the file, so the viewer
    // has to fall back on a copy.
    ASSERT_EQ(sqlite3_exec(owner, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        // The inner block ends the viewer before the owner closes, so the file stays locked for as
        // long as the viewer exists.
        OpenViewer open(path);
        ASSERT_TRUE(open.viewer().copy.Exists()) << "the locked file was not copied";
        const std::string sql = "SELECT name FROM customer ORDER BY name DESC";
        const QueryRun run = RunQuery(open, Wide(sql.c_str()));
        ASSERT_FALSE(run.stayedOpen) << Narrow(run.error);
        EXPECT_TRUE(IsQueryEntry(open.viewer(), open.viewer().currentEntry));
        // Written out by hand, because SqliteResult would open the original file, which is locked
        // at this point.
        std::vector<std::vector<std::wstring>> expected = {{L"name"}, {L"Cid"}, {L"Bob"}, {L"Ann"}};
        EXPECT_EQ(GridResult(open.viewer().grid), expected);
    }
    // Ends the open transaction and lets go of the file before TempDir, declared first and so
    // destroyed last, is cleaned up.
    sqlite3_close(owner);
}

}  // namespace

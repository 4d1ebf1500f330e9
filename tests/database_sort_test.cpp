// A header click on an entry cut at a limit: the database sorts the whole
// entry and the grid shows its true first rows in that order; an entry that
// was read whole still sorts in memory.
//
// The viewers here are made by this program's own copy of the viewer code,
// not by the plug-in it loads, so that the smaller limits set here reach
// their loads: a table one row longer than the row limit then takes a
// moment to make and read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "db/loading.h"
#include "db/read_ahead.h"
#include "plugin/exports.h"
#include "plugin/viewer.h"
#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "support/own_viewer.h"
#include "viewer/instance.h"

namespace {

using Strings = std::vector<std::wstring>;

constexpr size_t Limit = 40;

std::wstring LibraryVersion()
{
    const std::string version = sqlite3_libversion();
    return std::wstring(version.begin(), version.end());
}

std::wstring Status(size_t rows, const std::wstring& note, size_t columns)
{
    return std::to_wstring(rows) + L" rows" + (note.empty() ? L"" : L" (" + note + L")") + L", " +
           std::to_wstring(columns) + L" columns  |  SQLite " + LibraryVersion();
}

const std::wstring Cut = L"limit reached, more rows exist";
const std::wstring CutSorted = L"limit reached, more rows exist; sorted by the database";

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.rfind(prefix, 0) == 0; }

Strings GridColumn(HWND grid, int subItem)
{
    Strings texts;
    for (int i = 0; i < ItemCount(grid); ++i)
        texts.push_back(ItemText(grid, i, subItem));
    return texts;
}

// The header item with an arrow and which way it points (1 up, -1 down);
// -1 and 0 when none has one, -2 when more than one has.
std::pair<int, int> Arrow(HWND grid)
{
    std::pair<int, int> arrow{-1, 0};
    for (int i = 0; i < HeaderCount(grid); ++i) {
        const int format = HeaderFormat(grid, i);
        if (!(format & (HDF_SORTUP | HDF_SORTDOWN)))
            continue;
        if (arrow.first >= 0)
            return {-2, 0};
        arrow = {i, format & HDF_SORTUP ? 1 : -1};
    }
    return arrow;
}

std::vector<int> Numbers(const Strings& texts)
{
    std::vector<int> numbers;
    for (const std::wstring& text : texts)
        numbers.push_back(_wtoi(text.c_str()));
    return numbers;
}

std::vector<int> Range(int first, int last, int step = 1)
{
    std::vector<int> numbers;
    for (int n = first; step > 0 ? n <= last : n >= last; n += step)
        numbers.push_back(n);
    return numbers;
}

// log(t, msg): Limit + 1 rows, t climbing with the rowid except that rows
// 1 and 2 swap places; the last row, the one a load leaves out, holds the
// largest t. msg names the row's rowid.
std::wstring MakeLog(const TempDir& dir)
{
    const std::wstring path = dir.File(L"log.db");
    MakeDatabase(path, "CREATE TABLE log(t INTEGER, msg TEXT);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                           std::to_string(Limit + 1) +
                           ")"
                           " INSERT INTO log SELECT CASE i WHEN 1 THEN 2 WHEN 2 THEN 1 ELSE i END, 'row ' || i FROM c;");
    return path;
}

TEST(DatabaseSort, ACutTableShowsItsTrueFirstRowsInEitherDirection)
{
    Limits limits(Limit);
    TempDir dir;
    OwnViewer open(MakeLog(dir));
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    const int last = static_cast<int>(Limit) + 1;  // t of the row left out

    ASSERT_EQ(ItemCount(grid), static_cast<int>(Limit));
    ASSERT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 2));

    struct Step {
        const char* what;
        int header;
        std::vector<int> t;  // the t column top to bottom
        std::pair<int, int> arrow;
        std::wstring note;
    };
    const Step steps[] = {
        {"ascending: the smallest first, the left-out row still out", 1, Range(1, last - 1), {1, 1}, CutSorted},
        {"descending: the left-out row first", 1, Range(last, 2, -1), {1, -1}, CutSorted},
        {"a third click toggles back", 1, Range(1, last - 1), {1, 1}, CutSorted},
        {"# brings back load order", 0, [&] {
             std::vector<int> t = Range(1, last - 1);
             std::swap(t[0], t[1]);
             return t;
         }(), {0, 1}, Cut},
        {"a click on another column starts ascending", 2, {}, {2, 1}, CutSorted},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ClickHeader(grid, step.header);
        ASSERT_TRUE(MayRunCommand(viewer));
        EXPECT_EQ(ItemCount(grid), static_cast<int>(Limit));
        if (!step.t.empty()) {
            EXPECT_EQ(Numbers(GridColumn(grid, 1)), step.t);
        }
        EXPECT_EQ(Arrow(grid), step.arrow);
        EXPECT_EQ(WindowText(viewer.statusLine), Status(Limit, step.note, 2));
        // The rowids came with the rows: msg names the rowid of its row.
        ASSERT_EQ(viewer.rowIds.size(), Limit);
        for (size_t p = 0; p < Limit; ++p) {
            const size_t row = static_cast<size_t>(viewer.order[p]);
            ASSERT_EQ(CellString(viewer.rows, row, 1), L"row " + std::to_wstring(viewer.rowIds[row])) << p;
        }
    }
    // By msg as text, in the database's binary order: "row 1", "row 10",
    // "row 11", ... "row 19", "row 2", "row 20", ...
    const Strings msg = GridColumn(grid, 2);
    EXPECT_EQ(Strings(msg.begin(), msg.begin() + 4), (Strings{L"row 1", L"row 10", L"row 11", L"row 12"}));
}

// Edits the msg cell shown at the top and answers the question before the
// first write.
void EditTopMessage(const OwnViewer& open, const std::wstring& text)
{
    DialogScript dialog;
    dialog.owner = open.lister.hwnd;
    dialog.title = L"msg";
    dialog.steps = {{DialogStep::Kind::TypeText, 150, text}};
    dialog.button = IDOK;
    DialogScript question;
    question.owner = open.lister.hwnd;
    question.title = L"Tessaline";
    question.button = IDYES;
    DialogDriver dialogDriver(dialog), questionDriver(question);
    ClickCell(open.viewer().grid, 0, 2, true);
    EXPECT_TRUE(dialogDriver.Finish().found);
    EXPECT_TRUE(questionDriver.Finish().found);
}

std::vector<std::string> StoredMessages(const std::wstring& path, const char* where)
{
    std::vector<std::string> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT rowid || ':' || msg FROM log WHERE ") + where + " ORDER BY rowid";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                found.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

TEST(DatabaseSort, SelectionCopyFindAndEditWorkOnTheSortedRows)
{
    Limits limits(Limit);
    TempDir dir;
    const std::wstring path = MakeLog(dir);
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    const std::wstring leftOut = L"row " + std::to_wstring(Limit + 1);
    // Not loaded, so not found.
    std::wstring needle = leftOut;
    ASSERT_EQ(ListSearchTextW(open.window, needle.data(), 3), 1);

    ClickHeader(grid, 1);
    ClickHeader(grid, 1);
    ASSERT_EQ(ItemText(grid, 0, 2), leftOut);
    ClickCell(grid, 0, 2);
    // The status line names the row by its number in the "#" column.
    EXPECT_EQ(WindowText(viewer.statusLine), viewer.statusBase + L"  |  " + ItemText(grid, 0, 0) + L": msg");
    ListSendCommand(open.window, 1, 0);
    EXPECT_EQ(ClipboardText(), leftOut);
    // The row the database brought in is found now, from the last row up.
    ASSERT_EQ(ListSearchTextW(open.window, needle.data(), 1 | 2 | 8), 0);
    EXPECT_EQ(SendMessageW(grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);

    // The edit reaches the row shown, the one no load in load order had.
    EditTopMessage(open, L"edited");
    EXPECT_EQ(ItemText(grid, 0, 2), L"edited");
    EXPECT_EQ(StoredMessages(path, "msg = 'edited'"),
              (std::vector<std::string>{std::to_string(Limit + 1) + ":edited"}));
    EXPECT_TRUE(StoredMessages(path, ("msg = '" + Narrow(leftOut) + "'").c_str()).empty());
}

TEST(DatabaseSort, AnEntryReadWholeStillSortsInMemory)
{
    Limits limits(4);
    TempDir dir;
    const std::wstring path = dir.File(L"whole.db");
    // Exactly the limit. In memory case is ignored (a before B); the
    // database's binary order would put B first.
    MakeDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES ('c'), ('B'), ('a'), ('D');");
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(WindowText(viewer.statusLine), Status(4, L"", 1));

    ClickHeader(viewer.grid, 1);
    EXPECT_EQ(GridColumn(viewer.grid, 1), (Strings{L"a", L"B", L"c", L"D"}));
    // Rows keep their load-order numbers: the rows were not read again.
    EXPECT_EQ(GridColumn(viewer.grid, 0), (Strings{L"3", L"2", L"1", L"4"}));
    EXPECT_EQ(WindowText(viewer.statusLine), Status(4, L"", 1));
    EXPECT_EQ(viewer.statusBase.find(L"sorted by the database"), std::wstring::npos);
}

// Every kind of entry, cut one row short, sorted descending by its second
// column: the row left out comes first, through the ordinal of the entry's
// own query, with or without the rowid in front.
TEST(DatabaseSort, EveryKindOfEntrySortsByTheColumnClicked)
{
    struct Case {
        const char* what;
        int entry;
        std::wstring first;  // the second column's text on top after the sort
        bool hasRowIds;
        bool byKeys;  // a table: the viewer sorts it by its own comparison, else SQLite does
    };
    // Tables first, then views, then the schema entry; the left-out rows
    // (in each entry's own order) hold the largest values of the column, and
    // the smallest of the column before it (the user's own column named
    // rowid, in b_shadow): a sort by the wrong column puts another row on top.
    const Case cases[] = {
        {"a table", 0, L"9", true, true},
        {"a table without rowid", 1, L"9", false, true},
        // Only viewed, sorted or not: its rowid is hidden behind its own column.
        {"a table with a column of its own named rowid", 2, L"9", false, true},
        {"a view", 3, L"9", false, false},
        {"the schema entry, whose query has an ORDER BY of its own", 5, L"d_view", false, false},
    };
    Limits limits(3);
    TempDir dir;
    const std::wstring path = dir.File(L"kinds.db");
    MakeDatabase(path, "CREATE TABLE a_rowid(k, v); INSERT INTO a_rowid VALUES (4, 5), (3, 3), (2, 4), (1, 9);"
                       // Kept in the order of its key, v.
                       "CREATE TABLE b_plain(k, v PRIMARY KEY) WITHOUT ROWID;"
                       " INSERT INTO b_plain VALUES (4, 5), (3, 3), (2, 4), (1, 9);"
                       "CREATE TABLE b_shadow(rowid, v); INSERT INTO b_shadow VALUES (4, 5), (3, 3), (2, 4), (1, 9);"
                       "CREATE VIEW c_view AS SELECT k, v FROM a_rowid;"
                       "CREATE VIEW d_view AS SELECT 1;");
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(viewer.catalogue.size(), 6u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChooseTableListItem(open.window, viewer.tableCombo, c.entry);
        ASSERT_EQ(ItemCount(viewer.grid), 3);
        ASSERT_TRUE(StartsWith(WindowText(viewer.statusLine), L"3 rows (" + Cut + L")"));
        ClickHeader(viewer.grid, 2);
        ClickHeader(viewer.grid, 2);
        EXPECT_EQ(ItemText(viewer.grid, 0, 2), c.first);
        EXPECT_EQ(viewer.hasRowIds, c.hasRowIds);
        EXPECT_TRUE(StartsWith(WindowText(viewer.statusLine),
                               L"3 rows (" + CutSorted + (c.byKeys ? L"" : L" in SQLite's order") + L")"))
            << Narrow(WindowText(viewer.statusLine));
    }
}

// A cut table sorted by a header click comes in the order the viewer gives
// every sort: numbers by value (also those stored as text), other text
// without regard to case, NULL as the text "NULL", BLOBs by their display
// text, ties in load order, in both directions. Its first rows are those the
// same table sorted in memory, read whole, begins with.
TEST(DatabaseSort, ACutTableSortsInTheViewersOwnOrder)
{
    TempDir dir;
    const std::wstring path = dir.File(L"mixed.db");
    // A column of numbers only, one of no numbers; nine rows.
    MakeDatabase(path, "CREATE TABLE m(id, num, txt);"
                       "INSERT INTO m VALUES (1, '10', 'b'), (2, '9', 'B'), (3, '-1.5', 'a'), (4, '1e3', 'ä'),"
                       " (5, 2, NULL), (6, 9.5, x'41'), (7, '10', x'0001'), (8, -3, 'b'), (9, '9.0', NULL);"
                       // Indexes SQLite could read a column from, in another order than the table's.
                       "CREATE INDEX m_num ON m(num); CREATE INDEX m_txt ON m(txt);");
    const auto firstRows = [](HWND grid) {
        std::vector<Strings> rows;
        for (int i = 0; i < std::min(ItemCount(grid), 8); ++i)
            rows.push_back({ItemText(grid, i, 1), ItemText(grid, i, 2), ItemText(grid, i, 3)});
        return rows;
    };
    // Each column, ascending then descending.
    std::vector<std::vector<Strings>> whole, cut;
    {
        Limits limits(100);
        OwnViewer open(path);
        HWND grid = open.viewer().grid;
        ASSERT_EQ(ItemCount(grid), 9);
        for (const int column : {2, 3}) {
            for (int click = 0; click < 2; ++click) {
                ClickHeader(grid, column);
                whole.push_back(firstRows(grid));
            }
        }
    }
    {
        Limits limits(8);
        OwnViewer open(path);
        ViewerInstance& viewer = open.viewer();
        HWND grid = viewer.grid;
        ASSERT_EQ(WindowText(viewer.statusLine), Status(8, Cut, 3));
        for (const int column : {2, 3}) {
            for (int click = 0; click < 2; ++click) {
                ClickHeader(grid, column);
                EXPECT_EQ(WindowText(viewer.statusLine), Status(8, CutSorted, 3));
                cut.push_back(firstRows(grid));
            }
        }
    }
    ASSERT_EQ(whole.size(), cut.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cut[i], whole[i]);
    }
    // The order itself, as the viewer defines it: the ids of the rows.
    const auto ids = [](const std::vector<Strings>& rows) {
        Strings found;
        for (const Strings& row : rows)
            found.push_back(row[0]);
        return found;
    };
    EXPECT_EQ(ids(cut[0]), (Strings{L"8", L"3", L"5", L"2", L"9", L"6", L"1", L"7"}));
    EXPECT_EQ(ids(cut[1]), (Strings{L"4", L"1", L"7", L"6", L"2", L"9", L"5", L"3"}));
    // Upper-cased: "A" (a, x'41'), "B" (b, B, b), "NULL", "[BLOB 2 B] 0001"
    // ('[' follows the capitals), "Ä".
    EXPECT_EQ(ids(cut[2]), (Strings{L"3", L"6", L"1", L"2", L"8", L"5", L"9", L"7"}));
    EXPECT_EQ(ids(cut[3]), (Strings{L"4", L"7", L"5", L"9", L"1", L"2", L"8", L"3"}));
}

// Tables that declare a collation the engine lacks (made here with one
// this program registers, read by the viewer without it), with rowids and
// without: the viewer sorts either by the keys alone, that column or
// another, where SQLite's ORDER BY would fail.
int CompareReversed(void*, int xBytes, const void* x, int yBytes, const void* y)
{
    const std::string a(static_cast<const char*>(x), static_cast<size_t>(xBytes));
    const std::string b(static_cast<const char*>(y), static_cast<size_t>(yBytes));
    return b.compare(a);
}

TEST(DatabaseSort, AColumnWithACollationTheEngineLacksIsSortedByItsKeys)
{
    TempDir dir;
    const std::wstring path = dir.File(L"collated.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Narrow(path).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_create_collation_v2(db, "LOCALIZED", SQLITE_UTF8, nullptr, CompareReversed, nullptr),
                  SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TABLE t(id INTEGER, name TEXT COLLATE LOCALIZED);"
                               "CREATE INDEX t_name ON t(name);"
                               "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 41)"
                               " INSERT INTO t SELECT i, printf('%c%d', CASE i % 2 WHEN 0 THEN 'a' ELSE 'B' END, i)"
                               " FROM c;"
                               "CREATE TABLE u(id INTEGER PRIMARY KEY, name TEXT COLLATE LOCALIZED) WITHOUT ROWID;"
                               "INSERT INTO u SELECT id, name FROM t;",
                               nullptr, nullptr, &error),
                  SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    Limits limits(Limit);
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    ASSERT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 2));

    for (const int entry : {0, 1}) {
        SCOPED_TRACE(entry == 0 ? "with rowids" : "without rowids");
        ChooseTableListItem(open.window, viewer.tableCombo, entry);
        ASSERT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 2));
        // Descending by name, without regard to case ("a2" < "B1"): "B9",
        // "B7", ... of the odd ids; by id: 41 first, the row no load in load
        // order had.
        ClickHeader(grid, 2);
        ClickHeader(grid, 2);
        EXPECT_EQ(WindowText(viewer.statusLine), Status(Limit, CutSorted, 2));
        EXPECT_EQ(ItemText(grid, 0, 2), L"B9");
        EXPECT_EQ(ItemText(grid, 1, 2), L"B7");
        ClickHeader(grid, 1);
        ClickHeader(grid, 1);
        EXPECT_EQ(WindowText(viewer.statusLine), Status(Limit, CutSorted, 2));
        EXPECT_EQ(Numbers(GridColumn(grid, 1)), Range(41, 2, -1));
        // "#" gives load order back.
        ClickHeader(grid, 0);
        EXPECT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 2));
        EXPECT_EQ(Numbers(GridColumn(grid, 1)), Range(1, static_cast<int>(Limit)));
    }
}

// With a small memory limit, the keys of a column of long texts would pass
// it, and so would the temporary files of SQLite's sort of a view over the
// table: neither is sorted by the database, and the loaded rows are sorted
// in memory instead, saying why.
TEST(DatabaseSort, KeysThatWouldPassTheMemoryLimitLeaveTheSortToTheLoadedRows)
{
    TempDir dir;
    const std::wstring path = dir.File(L"long.db");
    // 4000 rows of 3000 characters: some 12 MB of keys, of which a load keeps
    // less than 2 MB.
    MakeDatabase(path, "CREATE TABLE w(n INTEGER, text TEXT);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 4000)"
                       " INSERT INTO w SELECT i, printf('%04d%.2996c', 4001 - i, 'w') FROM c;"
                       "CREATE VIEW wv AS SELECT n, text FROM w;");
    constexpr size_t MemoryLimit = size_t{2} << 20;
    Limits limits(0, MemoryLimit);
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    const size_t rows = RowCount(viewer.rows);
    ASSERT_GT(rows, 10u);
    ASSERT_LT(rows, 4000u);
    const std::wstring cut = L"memory limit reached, more rows may exist";

    ClickHeader(grid, 2);
    EXPECT_EQ(WindowText(viewer.statusLine),
              Status(rows, cut + L"; sorted among the loaded rows: too large to sort by the database", 2));
    ASSERT_EQ(ItemCount(grid), static_cast<int>(rows));
    // Ascending by text: the loaded row with the smallest text, the last.
    EXPECT_EQ(Numbers(Strings{ItemText(grid, 0, 1)}), std::vector<int>{static_cast<int>(rows)});
    // The short column's keys fit: that one is sorted by the database.
    ClickHeader(grid, 1);
    ClickHeader(grid, 1);
    EXPECT_EQ(ItemText(grid, 0, 1), L"4000");
    EXPECT_TRUE(StartsWith(WindowText(viewer.statusLine), std::to_wstring(RowCount(viewer.rows)) + L" rows (" + cut +
                                                              L"; sorted by the database)"))
        << Narrow(WindowText(viewer.statusLine));

    // The view, which only SQLite can sort: its temporary files stop at the
    // limit, some 12 MB short of what the sort would write.
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    const size_t viewRows = RowCount(viewer.rows);
    ASSERT_EQ(WindowText(viewer.statusLine), Status(viewRows, cut, 2));
    SetTempWriteBound(0);
    ClickHeader(grid, 2);
    // The bound is gone with the sort; what was counted under it stays.
    EXPECT_GT(TempBytesWritten(), 0);
    EXPECT_LE(TempBytesWritten(), static_cast<int64_t>(MemoryLimit));
    EXPECT_EQ(WindowText(viewer.statusLine),
              Status(viewRows, cut + L"; sorted among the loaded rows: too large to sort by the database", 2));
    ASSERT_EQ(ItemCount(grid), static_cast<int>(viewRows));
    EXPECT_EQ(Numbers(Strings{ItemText(grid, 0, 1)}), std::vector<int>{static_cast<int>(viewRows)});
}

// Runs `action` on a helper thread once the status line shows a load's
// progress.
struct DuringLoad : WhenStatusShows {
    DuringLoad(HWND statusLine, std::function<void()> action)
        : WhenStatusShows(statusLine, L"Loading... 0 rows", std::move(action))
    {
    }
};

// While the viewer reads a cut table's keys, the status line counts them,
// and Esc stops the sort as it stops a load; "#" gives the table back.
TEST(DatabaseSort, EscStopsTheReadingOfTheKeys)
{
    Limits limits(Limit);
    TempDir dir;
    const std::wstring path = dir.File(L"many.db");
    // Enough rows that their keys take longer to read than the status line
    // waits before it counts them.
    MakeDatabase(path, "CREATE TABLE many(v INTEGER);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000000)"
                       " INSERT INTO many SELECT i FROM c;");
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    ASSERT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 1));

    WhenStatusShows during(viewer.statusLine, L"Sorting... ",
                           [&] { PostMessageW(grid, WM_KEYDOWN, VK_ESCAPE, 0x00010001); });
    ClickHeader(grid, 1);
    during.Finish();
    ASSERT_TRUE(during.acted) << "the keys were never counted";
    EXPECT_TRUE(StartsWith(during.progress, L"Sorting... ")) << Narrow(during.progress);
    EXPECT_NE(during.progress.find(L" rows read (Esc stops)"), std::wstring::npos) << Narrow(during.progress);
    EXPECT_TRUE(MayRunCommand(viewer));
    EXPECT_EQ(ItemCount(grid), 0);
    EXPECT_EQ(WindowText(viewer.statusLine), Status(0, L"stopped, more rows may exist; sorted by the database", 1));
    PumpMessages();
    EXPECT_TRUE(open.lister.postedKeys.empty()) << "the Esc that stopped the sort reached the host";

    ClickHeader(grid, 0);
    EXPECT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 1));
    EXPECT_EQ(Numbers(GridColumn(grid, 1)), Range(1, static_cast<int>(Limit)));
}

TEST(DatabaseSort, EscStopsTheSortAndTheNextClickSortsByTheDatabaseAgain)
{
    Limits limits(Limit);
    TempDir dir;
    const std::wstring path = dir.File(L"endless.db");
    // Rows without end, as far as a test can tell: the sort must read them
    // all before its first row (bounded, so that a stop that fails makes
    // the test fail instead of hang).
    MakeDatabase(path, "CREATE VIEW endless AS WITH RECURSIVE c(x) AS"
                       " (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000) SELECT x, -x AS y FROM c;");
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    ASSERT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 2));

    const std::wstring stoppedSorted =
        Status(0, L"stopped, more rows may exist; sorted by the database in SQLite's order", 2);
    for (const std::pair<int, int>& arrow : {std::pair{1, 1}, std::pair{1, -1}}) {
        SCOPED_TRACE(arrow.second > 0 ? "ascending" : "descending");
        DuringLoad during(viewer.statusLine, [&] { PostMessageW(grid, WM_KEYDOWN, VK_ESCAPE, 0x00010001); });
        ClickHeader(grid, 1);
        during.helper.Join();
        ASSERT_TRUE(during.acted) << "no progress was shown";
        EXPECT_TRUE(MayRunCommand(viewer));
        EXPECT_EQ(ItemCount(grid), 0);
        EXPECT_EQ(Arrow(grid), arrow);
        EXPECT_EQ(WindowText(viewer.statusLine), stoppedSorted);
        PumpMessages();
        EXPECT_TRUE(open.lister.postedKeys.empty());
    }

    ClickHeader(grid, 0);
    EXPECT_EQ(WindowText(viewer.statusLine), Status(Limit, Cut, 2));
    EXPECT_EQ(Numbers(GridColumn(grid, 1)), Range(1, static_cast<int>(Limit)));
}

TEST(DatabaseSort, AnEntryCutByTheMemoryLimitSortsByTheDatabase)
{
    TempDir dir;
    const std::wstring path = dir.File(L"wide.db");
    // 4000 rows of 1000 characters: some 4 MB of text, twice the limit.
    MakeDatabase(path, "CREATE TABLE w(n INTEGER, text TEXT);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 4000)"
                       " INSERT INTO w SELECT i, printf('%.1000c', 'w') FROM c;");
    Limits limits(0, size_t{2} << 20);
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    HWND grid = viewer.grid;
    const size_t rows = RowCount(viewer.rows);
    ASSERT_GT(rows, 10u);
    ASSERT_LT(rows, 4000u);
    ASSERT_EQ(WindowText(viewer.statusLine), Status(rows, L"memory limit reached, more rows may exist", 2));

    ClickHeader(grid, 1);
    ClickHeader(grid, 1);
    EXPECT_EQ(ItemText(grid, 0, 1), L"4000");
    EXPECT_EQ(ItemText(grid, 1, 1), L"3999");
    const size_t sorted = RowCount(viewer.rows);
    EXPECT_EQ(WindowText(viewer.statusLine),
              Status(sorted, L"memory limit reached, more rows may exist; sorted by the database", 2));
}

}  // namespace

// Loading one catalogue entry: what lands in memory, what the grid and its
// header show, and the summary in the status line.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "db/catalogue.h"
#include "db/loading.h"
#include "db/sqlite_api.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

// The version text is plain ASCII, so widening it character by character gives the right string.
std::wstring LibraryVersion()
{
    const std::string version = sqlite3_libversion();
    return std::wstring(version.begin(), version.end());
}

// Builds the summary the status line must show after a load without an error. Counts are plain
// digits and the nouns stay plural, so one row reads "1 rows". With limitHit the remark goes
// between the row count and the comma: "500000 rows (limit reached, more rows exist), 1 columns".
std::wstring CountsStatus(size_t rows, size_t columns, bool limitHit = false)
{
    return std::to_wstring(rows) + L" rows" + (limitHit ? L" (limit reached, more rows exist)" : L"") + L", " +
           std::to_wstring(columns) + L" columns  |  SQLite " + LibraryVersion();
}

// Includes the "#" column of row numbers at index 0, so data column n of columnNames is found at n
// + 1 here.
std::vector<std::wstring> Headers(HWND grid)
{
    std::vector<std::wstring> headers;
    for (int i = 0; i < HeaderCount(grid); ++i)
        headers.push_back(HeaderText(grid, i));
    return headers;
}

// One grid row as the user sees it, the row number first.
std::vector<std::wstring> GridRow(HWND grid, int item)
{
    std::vector<std::wstring> cells;
    for (int column = 0; column < HeaderCount(grid); ++column)
        cells.push_back(ItemText(grid, item, column));
    return cells;
}

using Strings = std::vector<std::wstring>;

// The alignment the column was given. The header keeps the leftmost item
// left-aligned whatever was asked, so the list view's own record is read.
int ColumnAlignment(HWND grid, int column)
{
    LVCOLUMNW info{};
    info.mask = LVCF_FMT;
    // A failed read gives -1, because 0 is already a valid answer: it is LVCFMT_LEFT.
    if (!SendMessageW(grid, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info)))
        return -1;
    return info.fmt & LVCFMT_JUSTIFYMASK;
}

// Copies the ids out through size() and operator[] so that a test can compare them with a plain
// vector in one expectation.
std::vector<int64_t> RowIds(const ViewerInstance& viewer)
{
    std::vector<int64_t> ids;
    for (size_t i = 0; i < viewer.rowIds.size(); ++i)
        ids.push_back(viewer.rowIds[i]);
    return ids;
}

// The result is 0 when the header item carries no arrow.
int SortArrows(HWND grid, int item) { return HeaderFormat(grid, item) & (HDF_SORTUP | HDF_SORTDOWN); }

TEST(Loading, KeepsAtMostHalfAMillionRowsAndSaysWhenMoreExist)
{
    // Locals are destroyed in reverse order, so the viewer declared further down goes before the
    // directory that holds its database.
    TempDir dir;
    const std::wstring path = dir.File(L"big.db");
    // The two tables sit on either side of the limit: over gets 500001 rows, a single one too
    // many, and exact gets the 500000 of them that just fit.
    MakeDatabase(path,
                 "CREATE TABLE exact(v INTEGER); CREATE TABLE over(v INTEGER);"
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 500001)"
                 "  INSERT INTO over SELECT x FROM c;"
                 "INSERT INTO exact SELECT v FROM over WHERE v <= 500000;");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();

    // Opening the file has already loaded the first entry; nothing was chosen in the list yet.
    ASSERT_EQ(viewer.currentEntry, 0);  // exact
    EXPECT_EQ(RowCount(viewer.rows), 500000u);
    EXPECT_EQ(ItemCount(viewer.grid), 500000);
    // A table that fills the limit exactly is not cut off, so a row count of 500000 alone must not
    // be taken for LimitHit.
    EXPECT_NE(viewer.loadEnd, LoadEnd::LimitHit);
    ASSERT_EQ(viewer.rowIds.size(), 500000u);
    // Both tables were filled in ascending order from 1, so the rowid at index r is r + 1: index
    // 8192 must hold 8193. A few positions are sampled, among them the first and the last.
    for (size_t row : {size_t{0}, size_t{8191}, size_t{8192}, size_t{499999}})
        EXPECT_EQ(viewer.rowIds[row], static_cast<int64_t>(row + 1)) << row;
    EXPECT_EQ(ItemText(viewer.grid, 499999, 1), L"500000");
    EXPECT_EQ(WindowText(viewer.statusLine), CountsStatus(500000, 1));

    ChooseTableListItem(open.window, viewer.tableCombo, 1);  // over
    EXPECT_EQ(RowCount(viewer.rows), 500000u);
    EXPECT_EQ(ItemCount(viewer.grid), 500000);
    EXPECT_EQ(viewer.loadEnd, LoadEnd::LimitHit);
    // Reaching the limit is a normal end of a load, not an error; only loadEnd and the status text
    // tell of it.
    EXPECT_EQ(viewer.lastError, L"");
    EXPECT_EQ(viewer.rowIds.size(), 500000u);
    // Column 0 is the row number and column 1 the value v. They agree because the row left out is
    // the last one, 500001.
    EXPECT_EQ(ItemText(viewer.grid, 499999, 0), L"500000");
    EXPECT_EQ(ItemText(viewer.grid, 499999, 1), L"500000");
    EXPECT_EQ(WindowText(viewer.statusLine), CountsStatus(500000, 1, true));
    EXPECT_EQ(viewer.statusBase, CountsStatus(500000, 1, true));
}

TEST(Loading, TableKeepsItsRowidsBesideTheRowsWithoutShowingThem)
{
    TempDir dir;
    const std::wstring path = dir.File(L"rowids.db");
    // The rows go in as 10, -5, 7, but SQLite scans a rowid table in rowid order, so they load as
    // -5, 7, 10 and 'minus five' becomes row 0.
    MakeDatabase(path,
                 "CREATE TABLE n(a, b);"
                 "INSERT INTO n(rowid, a, b) VALUES (10, 'ten', 1.5), (-5, 'minus five', NULL), (7, 'seven', x'00');");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();

    EXPECT_TRUE(viewer.hasRowIds);
    EXPECT_EQ(RowIds(viewer), (std::vector<int64_t>{-5, 7, 10}));
    EXPECT_EQ(viewer.columnNames, (Strings{L"a", L"b"}));
    EXPECT_EQ(Headers(viewer.grid), (Strings{L"#", L"a", L"b"}));
    ASSERT_EQ(RowCount(viewer.rows), 3u);
    // CellString counts data columns from 0, so column 0 is a. The rowid is not among the stored
    // cells; it would have shifted a to column 1.
    EXPECT_EQ(CellString(viewer.rows, 0, 0), L"minus five");
    EXPECT_EQ(CellString(viewer.rows, 2, 0), L"ten");
    EXPECT_EQ(GridRow(viewer.grid, 0), (Strings{L"1", L"minus five", L"NULL"}));
    // The blob x'00' is a single byte, shown as its size followed by its hex digits.
    EXPECT_EQ(GridRow(viewer.grid, 1), (Strings{L"2", L"seven", L"[BLOB 1 B] 00"}));
    EXPECT_EQ(GridRow(viewer.grid, 2), (Strings{L"3", L"ten", L"1.5"}));
    // A fresh load selects no cell, which both fields express as -1.
    EXPECT_EQ(viewer.selRow, -1);
    EXPECT_EQ(viewer.selColumn, -1);
    EXPECT_EQ(WindowText(viewer.statusLine), CountsStatus(3, 2));
}

TEST(Loading, EntriesWithoutUsableRowidsLoadThroughThePlainQuery)
{
    TempDir dir;
    const std::wstring path = dir.File(L"norowid.db");
    // Each entry lacks a usable rowid for its own reason: the table has none, a column spelled
    // rowid in some letter case takes the name, or the entry is a view. The prefixes a_ to e_ keep
    // name order and creation order the same, so the entry numbers in the cases below hold.
    MakeDatabase(path,
                 "CREATE TABLE a_wr(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
                 "INSERT INTO a_wr VALUES ('b', 2), ('a', 1);"
                 "CREATE TABLE b_lower(rowid TEXT, v); INSERT INTO b_lower VALUES ('own', 1);"
                 "CREATE TABLE c_upper(x, ROWID INTEGER); INSERT INTO c_upper VALUES ('x', 99);"
                 "CREATE TABLE d_key(RowId INTEGER PRIMARY KEY, v); INSERT INTO d_key VALUES (5, 'five');"
                 "CREATE VIEW e_view AS SELECT v * 10 AS tenfold, k FROM a_wr;");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();

    // In a WITHOUT ROWID table the rows are stored by primary key, so 'a' comes before 'b'
    // although it was inserted second. The view reads the same table and gets the same order: 1 *
    // 10 for 'a', then 2 * 10 for 'b'. In d_key the column is itself the rowid, yet it must show
    // as ordinary data.
    const struct {
        const char* what;
        int entry;
        Strings columns;
        std::vector<Strings> rows;  // as the grid shows them
    } cases[] = {
        {"WITHOUT ROWID", 0, {L"k", L"v"}, {{L"1", L"a", L"1"}, {L"2", L"b", L"2"}}},
        {"own column rowid", 1, {L"rowid", L"v"}, {{L"1", L"own", L"1"}}},
        {"own column ROWID", 2, {L"x", L"ROWID"}, {{L"1", L"x", L"99"}}},
        {"own key column RowId", 3, {L"RowId", L"v"}, {{L"1", L"5", L"five"}}},
        {"view", 4, {L"tenfold", L"k"}, {{L"1", L"10", L"a"}, {L"2", L"20", L"b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One viewer serves all the cases, so each load must also replace the columns and rows
        // that the previous one left.
        ChooseTableListItem(open.window, viewer.tableCombo, c.entry);
        ASSERT_EQ(viewer.currentEntry, c.entry);
        EXPECT_FALSE(viewer.hasRowIds);
        EXPECT_TRUE(viewer.rowIds.empty());
        EXPECT_EQ(viewer.lastError, L"");
        EXPECT_EQ(viewer.columnNames, c.columns);
        // The grid shows the entry's own columns behind the row number column, which columnNames
        // does not contain.
        Strings headers = c.columns;
        headers.insert(headers.begin(), L"#");
        EXPECT_EQ(Headers(viewer.grid), headers);
        ASSERT_EQ(ItemCount(viewer.grid), static_cast<int>(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(GridRow(viewer.grid, static_cast<int>(i)), c.rows[i]);
        EXPECT_EQ(WindowText(viewer.statusLine), CountsStatus(c.rows.size(), c.columns.size()));
    }
}

TEST(Loading, ColumnNamedLikeAnotherRowidAliasKeepsTheRealRowids)
{
    // Only a column named rowid hides the real one from "SELECT rowid, *";
    // oid and _rowid_ columns leave it readable, and so does a name that only
    // a non-ASCII case mapping would turn into rowid (dotless i): SQLite folds
    // ASCII letters alone.
    TempDir dir;
    const std::wstring path = dir.File(L"alias.db");
    // The last literal is split before the d because a hex escape takes every hex digit that
    // follows: "\xB1d" would be read as one oversized escape. The bytes C4 B1 are the UTF-8 form
    // of the dotless i, U+0131.
    MakeDatabase(path, "CREATE TABLE t(oid TEXT, _rowid_ TEXT, \"row\xC4\xB1" "d\" TEXT);"
                       "INSERT INTO t(rowid, oid, _rowid_, \"row\xC4\xB1" "d\") VALUES (42, 'o', 'r', 'i');");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();
    EXPECT_TRUE(viewer.hasRowIds);
    // The id 42 differs from the row number 1 and from the texts in the oid and _rowid_ columns,
    // so only the real rowid can produce it.
    EXPECT_EQ(RowIds(viewer), (std::vector<int64_t>{42}));
    EXPECT_EQ(viewer.columnNames, (Strings{L"oid", L"_rowid_", L"row\u0131d"}));
    EXPECT_EQ(GridRow(viewer.grid, 0), (Strings{L"1", L"o", L"r", L"i"}));
}

TEST(Loading, SchemaEntryShowsFiveColumnsOfTheSchemaTable)
{
    TempDir dir;
    const std::wstring path = dir.File(L"schema.db");
    MakeDatabase(path, "CREATE TABLE t(x); CREATE INDEX ti ON t(x);");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();
    // The schema entry comes after the tables and views. With one table and no view it is entry 1;
    // the index gets no entry of its own.
    ChooseTableListItem(open.window, viewer.tableCombo, 1);

    EXPECT_FALSE(viewer.hasRowIds);
    EXPECT_TRUE(viewer.rowIds.empty());
    EXPECT_EQ(viewer.columnNames, (Strings{L"type", L"name", L"tbl_name", L"rootpage", L"sql"}));
    EXPECT_EQ(Headers(viewer.grid), (Strings{L"#", L"type", L"name", L"tbl_name", L"rootpage", L"sql"}));
    ASSERT_EQ(ItemCount(viewer.grid), 2);
    // The index is listed first although it was created after the table. Page 1 of a database
    // holds the schema table itself, so t has its root on page 2 and ti on page 3.
    EXPECT_EQ(GridRow(viewer.grid, 0), (Strings{L"1", L"index", L"ti", L"t", L"3", L"CREATE INDEX ti ON t(x)"}));
    EXPECT_EQ(GridRow(viewer.grid, 1), (Strings{L"2", L"table", L"t", L"t", L"2", L"CREATE TABLE t(x)"}));
    EXPECT_EQ(WindowText(viewer.statusLine), CountsStatus(2, 5));
}

TEST(Loading, EmptyTableShowsItsHeadersAndNoRows)
{
    TempDir dir;
    const std::wstring path = dir.File(L"empty.db");
    MakeDatabase(path, "CREATE TABLE e(x, y, z);");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();

    // The headers must come from the prepared query, since there is no row to take them from.
    EXPECT_EQ(Headers(viewer.grid), (Strings{L"#", L"x", L"y", L"z"}));
    EXPECT_EQ(ItemCount(viewer.grid), 0);
    EXPECT_EQ(RowCount(viewer.rows), 0u);
    // The flag tells whether the query delivers rowids, not whether any were read, so it is true
    // for a table without rows.
    EXPECT_TRUE(viewer.hasRowIds);
    EXPECT_EQ(viewer.lastError, L"");
    EXPECT_EQ(WindowText(viewer.statusLine), L"0 rows, 3 columns  |  SQLite " + LibraryVersion());
}

TEST(Loading, StepFailingPartWayKeepsTheRowsReadSoFarAndShowsTheError)
{
    TempDir dir;
    const std::wstring path = dir.File(L"torn.db");
    // Must equal the row count written into the SQL below.
    const int total = 3000;
    // Rows of some 200 bytes, appended in key order, fill leaf pages in
    // file order: wrecking the file's tail breaks the scan near its end.
    MakeDatabase(path,
                 "PRAGMA page_size = 4096; CREATE TABLE big(v TEXT);"
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)"
                 "  INSERT INTO big SELECT printf('%06d', x) || hex(zeroblob(100)) FROM c;");
    std::string bytes = ReadBytes(path);
    const size_t pageSize = 4096;
    // A row holds 206 characters, 6 digits and 200 zeros, so some 19 fit on a page and 3000 need
    // over 150 pages. The check makes sure that more than 20 pages lie behind the cut.
    ASSERT_GT(bytes.size(), 120 * pageSize);
    // The first 100 pages stay intact, with the file header and the schema among them, so the file
    // still opens and the scan starts well. The length is unchanged too; only the later pages are
    // no longer valid.
    std::fill(bytes.begin() + 100 * pageSize, bytes.end(), '\xA5');
    WriteBytes(path, bytes);

    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();
    const size_t loaded = RowCount(viewer.rows);
    // Only bounds are checked, because the exact row at which the scan breaks depends on how
    // SQLite laid out the pages.
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, static_cast<size_t>(total));
    EXPECT_EQ(ItemCount(viewer.grid), static_cast<int>(loaded));
    EXPECT_TRUE(viewer.hasRowIds);
    // Rows and rowids must stay in step even when the load breaks off, since they are matched by
    // index.
    EXPECT_EQ(viewer.rowIds.size(), loaded);
    EXPECT_FALSE(viewer.lastError.empty());
    EXPECT_EQ(WindowText(viewer.statusLine), L"Error: " + viewer.lastError);
    // The expectations above do not end the test, and with no rows loaded - 1 would not be a valid
    // item.
    if (loaded > 0) {
        std::wstring key = std::to_wstring(loaded);
        // Rebuilds the key as printf('%06d') wrote it: 1900 becomes "001900". This shows that the
        // last row kept is a whole one and that none before it was skipped.
        key.insert(0, 6 - key.size(), L'0');
        EXPECT_EQ(ItemText(viewer.grid, static_cast<int>(loaded) - 1, 1), key + std::wstring(200, L'0'));
    }
}

// An entry whose own query gives two columns one name, read sorted by
// SQLite: the names are the query's, not those of the query that wraps it
// to sort (SQLite renames a second "a" there to "a:1").
TEST(Loading, AnEntrySortedBySQLiteKeepsItsOwnColumnNames)
{
    TempDir dir;
    const std::wstring path = dir.File(L"names.db");
    MakeDatabase(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (3), (2);");
    // ReadEntry is called directly here, with no viewer opened first, so the test binds the
    // library itself.
    ASSERT_TRUE(BindSqlite());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    CatalogueEntry entry;
    entry.plainQuery = "SELECT x AS a, -x AS a FROM t";
    // Column -1 asks for load order, 0 for the first column sorted by SQLite; the false in
    // RowOrder makes that sort descending.
    for (const int column : {-1, 0}) {
        SCOPED_TRACE(column);
        LoadedEntry loaded;
        ReadEntry(db, entry, loaded, {}, RowOrder{column, false});
        EXPECT_EQ(loaded.end, LoadEnd::Complete) << Narrow(loaded.error);
        EXPECT_EQ(loaded.columnNames, (std::vector<std::wstring>{L"a", L"a"}));
        ASSERT_EQ(RowCount(loaded.rows), 3u);
        // The table holds 1, 3, 2 in load order, so the first row is 1 when unsorted and 3 when
        // sorted descending. That proves the second pass really went through the sort.
        EXPECT_EQ(CellString(loaded.rows, 0, 0), column < 0 ? L"1" : L"3");
    }
    sqlite3_close(db);
}

TEST(Loading, QueryThatDoesNotPrepareShowsTheLibrarysMessage)
{
    TempDir dir;
    const std::wstring path = dir.File(L"orphan.db");
    // Dropping the table leaves the view in the schema, so it is still listed, but a query on it
    // can no longer be prepared.
    MakeDatabase(path, "CREATE TABLE gone(a); CREATE VIEW orphan AS SELECT a FROM gone; DROP TABLE gone;");

    // The expected text is taken from the library itself, as its wording may differ between SQLite
    // versions.
    std::string message;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_NE(sqlite3_prepare_v2(db, "SELECT * FROM \"orphan\"", -1, &statement, nullptr), SQLITE_OK);
        // The text belongs to the connection and later calls may change it, so it is copied before
        // the statement and the connection are released.
        message = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    // Guards the comparison below: the message must be about the missing table and not some other
    // failure, such as one to open the file.
    ASSERT_NE(message.find("gone"), std::string::npos) << message;

    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(viewer.catalogue[0].label, L"[view] orphan");
    EXPECT_EQ(viewer.lastError, std::wstring(message.begin(), message.end()));
    EXPECT_EQ(WindowText(viewer.statusLine), L"Error: " + std::wstring(message.begin(), message.end()));
    // Without a prepared query no column is known, so only the row number column remains.
    EXPECT_EQ(Headers(viewer.grid), Strings{L"#"});
    EXPECT_EQ(ItemCount(viewer.grid), 0);
    EXPECT_TRUE(viewer.columnNames.empty());
}

TEST(Loading, NoSelectionInTheListLoadsNothingWithoutAnError)
{
    TempDir dir;
    const std::wstring path = dir.File(L"none.db");
    MakeDatabase(path, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 2), (3, 4);");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();
    // Something must be loaded first, or the empty grid below would prove nothing.
    ASSERT_EQ(ItemCount(viewer.grid), 2);

    // An index of -1 clears the selection of the list.
    ChooseTableListItem(open.window, viewer.tableCombo, -1);
    EXPECT_EQ(viewer.currentEntry, -1);
    EXPECT_EQ(Headers(viewer.grid), Strings{L"#"});
    EXPECT_EQ(ItemCount(viewer.grid), 0);
    EXPECT_EQ(RowCount(viewer.rows), 0u);
    EXPECT_TRUE(viewer.columnNames.empty());
    EXPECT_FALSE(viewer.hasRowIds);
    EXPECT_TRUE(viewer.rowIds.empty());
    EXPECT_EQ(viewer.lastError, L"");
    // Having nothing selected is not an error, so the status is the ordinary summary with zero
    // counts.
    EXPECT_EQ(WindowText(viewer.statusLine), L"0 rows, 0 columns  |  SQLite " + LibraryVersion());
}

TEST(Loading, ChoosingAnotherEntryWhileSortedShowsItInLoadOrder)
{
    TempDir dir;
    const std::wstring path = dir.File(L"sorted.db");
    MakeDatabase(path,
                 "CREATE TABLE t1(v); INSERT INTO t1 VALUES (2), (3), (1);"
                 "CREATE TABLE t2(w); INSERT INTO t2 VALUES ('c'), ('a'), ('b');");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();

    // Sorted descending on the first data column, with a cell selected.
    ClickHeader(viewer.grid, 1);
    // The first click on a header sorts ascending, the second turns the order round, which puts 3
    // on top.
    ClickHeader(viewer.grid, 1);
    ClickCell(viewer.grid, 0, 1);
    ASSERT_EQ(viewer.sortColumn, 0);
    ASSERT_FALSE(viewer.sortAscending);
    ASSERT_EQ(ItemText(viewer.grid, 0, 1), L"3");
    ASSERT_EQ(SortArrows(viewer.grid, 1), HDF_SORTDOWN);
    ASSERT_EQ(viewer.selRow, 0);

    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    EXPECT_EQ(viewer.sortColumn, -1);
    EXPECT_TRUE(viewer.sortAscending);
    // The display order is back to the identity: each grid row shows the stored row of the same
    // index. An order kept from t1 would have mixed up the rows of t2.
    EXPECT_EQ(viewer.order, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(GridRow(viewer.grid, 0), (Strings{L"1", L"c"}));
    EXPECT_EQ(GridRow(viewer.grid, 1), (Strings{L"2", L"a"}));
    EXPECT_EQ(GridRow(viewer.grid, 2), (Strings{L"3", L"b"}));
    // Load order counts as ascending by row number, so the "#" column carries the arrow while
    // sortColumn is -1.
    EXPECT_EQ(SortArrows(viewer.grid, 0), HDF_SORTUP);
    EXPECT_EQ(SortArrows(viewer.grid, 1), 0);
    EXPECT_EQ(viewer.selRow, -1);
    EXPECT_EQ(viewer.selColumn, -1);
}

TEST(Loading, ColumnWidthsStayWithinBoundsAndTheRowNumberColumnIsFixed)
{
    TempDir dir;
    const std::wstring path = dir.File(L"widths.db");
    const std::string longName(150, 'h');
    // Each column tests one cause of its width: a is short in both header and cell, the second has
    // a 150-letter name over a short cell, and txt has a short name over a cell of 3000 hex
    // digits.
    MakeDatabase(path, "CREATE TABLE w(a, " + longName + ", txt);"
                       "INSERT INTO w VALUES (1, 1, hex(zeroblob(1500)));");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(HeaderCount(viewer.grid), 4);

    EXPECT_EQ(ColumnWidth(viewer.grid, 0), 60);
    EXPECT_EQ(ColumnAlignment(viewer.grid, 0), LVCFMT_RIGHT);
    // Its content needs less than the lower bound, so the column gets that bound, 50; the two long
    // ones below are cut at the upper bound, 420.
    EXPECT_EQ(ColumnWidth(viewer.grid, 1), 50) << "short header and cells";
    EXPECT_EQ(ColumnWidth(viewer.grid, 2), 420) << "long header";
    EXPECT_EQ(ColumnWidth(viewer.grid, 3), 420) << "long cell";
    for (int column = 1; column <= 3; ++column)
        EXPECT_EQ(ColumnAlignment(viewer.grid, column), LVCFMT_LEFT) << column;
}

}  // namespace

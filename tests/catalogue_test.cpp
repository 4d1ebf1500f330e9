// The list of tables and views a database offers, as the drop-down list shows
// it and as the catalogue records it for loading.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/catalogue.h"
#include "db/sqlite_api.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

// Builds small databases with MakeDatabase, opens each through OpenViewer, and checks the
// resulting viewer.catalogue, the items of its tableCombo, or both against values written out in
// full. The two constants describe the schema entry, which closes the catalogue in these tests.
// Some tests go on to choose an entry, to show that its stored query loads. The last two also call
// ReadCatalogue directly on the viewer's open readDb, to separate building the catalogue from
// loading an entry.
const wchar_t SchemaLabel[] = L"[schema] sqlite_master";
const char SchemaQuery[] = "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY type, name";

using Labels = std::vector<std::wstring>;

// Keeps the catalogue's order, so comparing the result checks the sequence as well as the labels.
Labels CatalogueLabels(const ViewerInstance& viewer)
{
    Labels labels;
    for (const CatalogueEntry& entry : viewer.catalogue)
        labels.push_back(entry.label);
    return labels;
}

// The table list shows the entries, then the item that asks for a query.
Labels WithQueryItem(Labels labels)
{
    // This item has no catalogue entry. Standing last, it leaves each entry's list index equal to
    // its catalogue index: with five entries they hold 0 to 4 and this item is 5.
    labels.push_back(L"SQL query...");
    return labels;
}

TEST(Catalogue, ListsTablesThenViewsEachByNameIgnoringCaseThenTheSchema)
{
    TempDir dir;
    const std::wstring path = dir.File(L"order.db");
    // Creation order differs from the expected order, so the list must be sorted. By name alone
    // Delta would fall between beta and gamma; its place after gamma shows that kind comes first.
    // The index and the trigger must not appear.
    MakeDatabase(path,
                 "CREATE TABLE beta(x); CREATE VIEW Delta AS SELECT 1 AS one; CREATE TABLE Alpha(x);"
                 "CREATE TABLE gamma(x); CREATE INDEX beta_x ON beta(x);"
                 "CREATE TRIGGER gamma_t AFTER INSERT ON gamma BEGIN SELECT 1; END;");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();

    const Labels expected = {L"[table] Alpha", L"[table] beta", L"[table] gamma", L"[view] Delta", SchemaLabel};
    EXPECT_EQ(ComboItems(viewer.tableCombo), WithQueryItem(expected));
    EXPECT_EQ(CatalogueLabels(viewer), expected);
}

TEST(Catalogue, LeavesOutNamesThatLookInternal)
{
    TempDir dir;
    const std::wstring path = dir.File(L"internal.db");
    // sqlite_sequence comes from AUTOINCREMENT and sqlite_stat1 from ANALYZE;
    // SQLite_1 can only be made with the schema opened for writing.
    MakeDatabase(path,
                 "CREATE TABLE counter(id INTEGER PRIMARY KEY AUTOINCREMENT, v); INSERT INTO counter(v) VALUES (1);"
                 "CREATE TABLE sqliteX(x); CREATE TABLE SQLiteData(x); CREATE TABLE sqlite(x);"
                 "CREATE INDEX counter_v ON counter(v); ANALYZE;"
                 "PRAGMA writable_schema = ON; CREATE TABLE SQLite_1(x); PRAGMA writable_schema = OFF;");
    OpenViewer open(path);

    // A name is hidden when it starts with sqlite, in any case, and goes on for at least one
    // character: sqliteX and SQLiteData go, the bare sqlite stays.
    const Labels expected = {L"[table] counter", L"[table] sqlite", SchemaLabel};
    EXPECT_EQ(ComboItems(open.viewer().tableCombo), WithQueryItem(expected));

    // The hidden tables are really there: the schema entry shows them.
    const ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(viewer.currentEntry, 0);
    // Index 2 is the schema entry, after counter (0) and sqlite (1).
    ChooseTableListItem(open.window, viewer.tableCombo, 2);
    std::vector<std::wstring> names;
    for (size_t row = 0; row < RowCount(viewer.rows); ++row)
        names.emplace_back(CellString(viewer.rows, row, 1));
    for (const wchar_t* hidden : {L"sqlite_sequence", L"sqlite_stat1", L"sqliteX", L"SQLiteData", L"SQLite_1"})
        EXPECT_NE(std::find(names.begin(), names.end(), hidden), names.end()) << Narrow(hidden);
}

TEST(Catalogue, EntriesCarryQueriesThatQuoteTheName)
{
    TempDir dir;
    const std::wstring path = dir.File(L"quotes.db");
    // The name's bytes are UTF-8. Its literal is split before the final e because a hex escape
    // takes every hex digit that follows, and e is one.
    MakeDatabase(path,
                 "CREATE TABLE \"we\"\"ird\"(x); INSERT INTO \"we\"\"ird\" VALUES ('inside');"
                 "CREATE TABLE \"Gr\xC3\xB6\xC3\x9F" "e\"(x);"
                 "CREATE VIEW \"a view\" AS SELECT 1;");
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(viewer.catalogue.size(), 4u);

    const CatalogueEntry& umlaut = viewer.catalogue[0];
    EXPECT_EQ(umlaut.label, L"[table] Gr\u00F6\u00DFe");
    EXPECT_EQ(umlaut.plainQuery, "SELECT * FROM \"Gr\xC3\xB6\xC3\x9F" "e\"");
    EXPECT_EQ(umlaut.rowidQuery, "SELECT rowid, * FROM \"Gr\xC3\xB6\xC3\x9F" "e\"");
    EXPECT_EQ(umlaut.tableName, "Gr\xC3\xB6\xC3\x9F" "e");

    // The inner quote is doubled only within the two queries; label and tableName keep the name as
    // it is in the database.
    const CatalogueEntry& weird = viewer.catalogue[1];
    EXPECT_EQ(weird.label, L"[table] we\"ird");
    EXPECT_EQ(weird.plainQuery, "SELECT * FROM \"we\"\"ird\"");
    EXPECT_EQ(weird.rowidQuery, "SELECT rowid, * FROM \"we\"\"ird\"");
    EXPECT_EQ(weird.tableName, "we\"ird");

    const CatalogueEntry& view = viewer.catalogue[2];
    EXPECT_EQ(view.label, L"[view] a view");
    EXPECT_EQ(view.plainQuery, "SELECT * FROM \"a view\"");
    // Only the table entries carry a rowidQuery and a tableName; for the view and the schema entry
    // both stay empty.
    EXPECT_EQ(view.rowidQuery, "");
    EXPECT_EQ(view.tableName, "");

    const CatalogueEntry& schema = viewer.catalogue[3];
    EXPECT_EQ(schema.label, SchemaLabel);
    EXPECT_EQ(schema.plainQuery, SchemaQuery);
    EXPECT_EQ(schema.rowidQuery, "");
    EXPECT_EQ(schema.tableName, "");

    // The quoted queries really run: the awkward name loads with its rowids.
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    EXPECT_TRUE(viewer.hasRowIds);
    ASSERT_EQ(ItemCount(viewer.grid), 1);
    // The grid has a column ahead of the data, so x, the table's only column, is at index 1.
    EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"inside");
    EXPECT_EQ(viewer.lastError, L"");
}

TEST(Catalogue, DatabaseWithoutTablesOffersOnlyTheSchema)
{
    TempDir dir;
    const std::wstring path = dir.File(L"bare.db");
    // SQLite leaves a new database at zero bytes until something is written; setting user_version
    // makes it write the first page.
    MakeDatabase(path, "PRAGMA user_version = 7;");  // a valid header, no objects
    OpenViewer open(path);
    const ViewerInstance& viewer = open.viewer();

    EXPECT_EQ(ComboItems(viewer.tableCombo), WithQueryItem({SchemaLabel}));
    ASSERT_EQ(viewer.catalogue.size(), 1u);
    EXPECT_EQ(viewer.catalogue[0].plainQuery, SchemaQuery);
    EXPECT_EQ(viewer.currentEntry, 0);
    EXPECT_FALSE(viewer.hasRowIds);
    EXPECT_TRUE(viewer.rowIds.empty());
    // The column names are there even with no rows: type, name, tbl_name, rootpage and sql.
    EXPECT_EQ(viewer.columnNames.size(), 5u);
    EXPECT_EQ(ItemCount(viewer.grid), 0);
}

TEST(Catalogue, UnreadableSchemaStillOffersTheSchemaEntryAndRecordsNoError)
{
    TempDir dir;
    const std::wstring path = dir.File(L"damaged.db");
    MakeDatabase(path, "PRAGMA page_size = 4096; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    // Keep the 100-byte file header, wreck the schema table's page after it.
    std::string bytes = ReadBytes(path);
    // Two pages of 4096 bytes: the first holds the header and the schema table, the second the
    // rows of t. The fill stops at 4096, so only the schema is wrecked.
    ASSERT_GE(bytes.size(), 8192u);
    std::fill(bytes.begin() + 100, bytes.begin() + 4096, '\xFF');
    WriteBytes(path, bytes);

    // The fixture must really defeat the catalogue query, not only loading.
    {
        sqlite3* db = nullptr;
        // Opening succeeds despite the damage, because SQLite reads the schema only when a
        // statement is first prepared.
        ASSERT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_master", -1, &statement, nullptr);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        // Checked only after the statement and the connection are released, since a failing ASSERT
        // leaves the test at once.
        ASSERT_NE(rc, SQLITE_OK);
    }

    OpenViewer open(path);
    ASSERT_NE(open.window, nullptr);
    ViewerInstance& viewer = open.viewer();
    EXPECT_EQ(ComboItems(viewer.tableCombo), WithQueryItem({SchemaLabel}));
    ASSERT_EQ(viewer.catalogue.size(), 1u);
    EXPECT_EQ(viewer.catalogue[0].plainQuery, SchemaQuery);

    // Loading the entry reports the damage; building the catalogue does not.
    ASSERT_TRUE(BindSqlite());
    // Clears what the load at opening left behind, so that anything found in these fields
    // afterwards was put there by ReadCatalogue.
    viewer.lastError.clear();
    viewer.statusBase = L"untouched";
    viewer.catalogue = ReadCatalogue(viewer.readDb);
    EXPECT_EQ(viewer.catalogue.size(), 1u);
    EXPECT_EQ(viewer.lastError, L"");
    EXPECT_EQ(viewer.statusBase, L"untouched");
    // The status line still shows the error from the load at opening. rfind with position 0
    // matches only at the start, so a result of 0 means the text begins with the prefix.
    EXPECT_EQ(WindowText(viewer.statusLine).rfind(L"Error: ", 0), 0u) << Narrow(WindowText(viewer.statusLine));
}

TEST(Catalogue, RefreshingAgainGivesTheSameCatalogueNotADoubledOne)
{
    TempDir dir;
    const std::wstring path = dir.File(L"twice.db");
    MakeDatabase(path, "CREATE TABLE t(x); CREATE TABLE u(y); CREATE VIEW v AS SELECT * FROM t;");
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    // A copy, not a reference: viewer.catalogue is replaced below, and the comparison needs the
    // old entries.
    const std::vector<CatalogueEntry> first = viewer.catalogue;
    ASSERT_EQ(first.size(), 4u);

    ASSERT_TRUE(BindSqlite());
    viewer.catalogue = ReadCatalogue(viewer.readDb);
    // Read twice in a row, so that entries kept from one call to the next would show as 8 or more
    // instead of 4.
    viewer.catalogue = ReadCatalogue(viewer.readDb);
    // Must be an ASSERT: the loop below indexes both vectors up to first.size().
    ASSERT_EQ(viewer.catalogue.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(viewer.catalogue[i].label, first[i].label);
        EXPECT_EQ(viewer.catalogue[i].plainQuery, first[i].plainQuery);
        EXPECT_EQ(viewer.catalogue[i].rowidQuery, first[i].rowidQuery);
        EXPECT_EQ(viewer.catalogue[i].tableName, first[i].tableName);
    }
}

}  // namespace

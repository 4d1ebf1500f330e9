// What a table's declaration tells the write-back: a REPLACE conflict clause,
// which would let SQLite delete another row, and the tables that full-text and
// R*Tree indexes keep for themselves, which must never be written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "db/sqlite_api.h"
#include "db/table_schema.h"
#include "support/harness.h"

namespace {

TEST(ReplaceConflict, FoundOnlyAsAClauseOfTheStatement)
{
    struct Case {
        const char* sql;
        bool replaces;
    };
    const Case cases[] = {
        {"CREATE TABLE t(id INTEGER PRIMARY KEY ON CONFLICT REPLACE, v)", true},
        {"CREATE TABLE t(a, b, UNIQUE(a, b) ON CONFLICT REPLACE)", true},
        {"create table t(a not null on   conflict\n\treplace)", true},
        {"CREATE TABLE t(a NOT NULL ON CONFLICT /* why not */ REPLACE)", true},
        {"CREATE TABLE t(a UNIQUE ON CONFLICT IGNORE, b DEFAULT 'on conflict replace')", false},
        {"CREATE TABLE \"on conflict replace\"([conflict] `replace`)", false},
        {"CREATE TABLE t(conflict_replace, a UNIQUE ON CONFLICT ABORT)", false},
        {"CREATE TABLE t(a UNIQUE) -- ON CONFLICT REPLACE", false},
        {"CREATE TABLE t(a UNIQUE ON CONFLICT ROLLBACK, replace_me)", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeclaresReplaceConflict(c.sql), c.replaces) << c.sql;
}

TEST(VirtualTable, TheModuleIsTheWordAfterUsing)
{
    EXPECT_EQ(VirtualTableModule("CREATE VIRTUAL TABLE docs USING fts5(body)"), "fts5");
    EXPECT_EQ(VirtualTableModule("CREATE VIRTUAL TABLE IF NOT EXISTS \"using x\" USING FTS4 (a, b)"), "fts4");
    EXPECT_EQ(VirtualTableModule("CREATE VIRTUAL TABLE [geo] using rtree_i32(id, x0, x1)"), "rtree_i32");
    EXPECT_EQ(VirtualTableModule("CREATE TABLE docs(a USING)"), "");
    EXPECT_EQ(VirtualTableModule(""), "");
}

// An FTS5 index and an R*Tree, which this engine holds, beside the tables an
// FTS4 index made elsewhere keeps: this engine lacks that module, so only
// the names and the index's own declaration tell.
TEST(ShadowTable, TheTablesAnIndexKeepsAndNoOthers)
{
    ASSERT_TRUE(BindSqlite());
    TempDir dir;
    const std::wstring path = dir.File(L"shadow.db");
    MakeDatabase(path,
                 "CREATE VIRTUAL TABLE docs USING fts5(body); INSERT INTO docs VALUES ('some words');"
                 "CREATE TABLE docs_history(v);"
                 "CREATE VIRTUAL TABLE geo USING rtree(id, x0, x1); INSERT INTO geo VALUES (1, 0, 1);"
                 "CREATE TABLE plain_data(v);"
                 "CREATE TABLE notes_content(docid INTEGER PRIMARY KEY, c0body);"
                 "CREATE TABLE notes_segments(blockid INTEGER PRIMARY KEY, block BLOB);"
                 "CREATE TABLE notes_extra(v);"
                 "PRAGMA writable_schema = ON;"
                 "INSERT INTO sqlite_master VALUES"
                 " ('table', 'notes', 'notes', 0, 'CREATE VIRTUAL TABLE notes USING fts4(body)');");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    struct Case {
        const char* table;
        bool shadow;
    };
    const Case cases[] = {
        {"docs_data", true},       {"docs_idx", true},       {"docs_content", true}, {"docs_docsize", true},
        {"docs_config", true},     {"geo_node", true},       {"geo_parent", true},   {"geo_rowid", true},
        {"notes_content", true},   {"notes_segments", true}, {"docs", false},        {"docs_history", false},
        {"plain_data", false},     {"notes_extra", false},   {"geo", false},         {"no_such_table", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsShadowTable(db, c.table), c.shadow) << c.table;
    sqlite3_close(db);

    // Without a virtual table in the file, nothing is a shadow table.
    const std::wstring plain = dir.File(L"plain.db");
    MakeDatabase(plain, "CREATE TABLE docs(v); CREATE TABLE docs_data(v);");
    ASSERT_EQ(sqlite3_open_v2(Narrow(plain).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_FALSE(IsShadowTable(db, "docs_data"));
    sqlite3_close(db);
}

}  // namespace

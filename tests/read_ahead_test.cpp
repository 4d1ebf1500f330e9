// Reading a database's pages ahead: a connection opened through the
// read-ahead VFS reads exactly what a plain connection reads, serves most of
// a table scan's pages from windows read ahead, and sees what another
// connection changed between two of its reads, in either journal mode.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>

#include <string>
#include <vector>

#include "db/read_ahead.h"
#include "db/sqlite_api.h"
#include "support/harness.h"

namespace {

std::vector<std::string> Scan(sqlite3* db, const char* sql = "SELECT id, body FROM t")
{
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
        return rows;
    }
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        rows.push_back(std::to_string(sqlite3_column_int64(statement, 0)) + "|" +
                       reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    EXPECT_EQ(result, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rows;
}

sqlite3* Open(const std::wstring& path, int flags, const char* vfs = nullptr)
{
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(Narrow(path).c_str(), &db, flags, vfs);
    EXPECT_EQ(result, SQLITE_OK) << (db ? sqlite3_errmsg(db) : "out of memory");
    return db;
}

void Execute(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
}

// What a plain connection opened afresh reads: the expected rows.
std::vector<std::string> PlainScan(const std::wstring& path)
{
    sqlite3* db = Open(path, SQLITE_OPEN_READONLY);
    std::vector<std::string> rows = Scan(db);
    sqlite3_close(db);
    return rows;
}

struct ReadAheadTest : testing::Test {
    TempDir dir;
    void SetUp() override { ASSERT_TRUE(BindSqlite()); }
};

TEST_F(ReadAheadTest, AScanReadsWhatAPlainConnectionReadsMostlyFromWindows)
{
    // About a megabyte of pages: windows grow to their largest.
    const std::wstring path = dir.File(L"large.db");
    MakeDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 5000)"
                       " INSERT INTO t SELECT i, i || '-' || hex(randomblob(100)) FROM c;");
    const char* vfs = ReadAheadVfsName();
    ASSERT_NE(vfs, nullptr);
    const std::vector<std::string> expected = PlainScan(path);
    ASSERT_EQ(expected.size(), 5000u);

    sqlite3* db = Open(path, SQLITE_OPEN_READONLY, vfs);
    const ReadAheadCounts before = ReadAheadCounted();
    EXPECT_EQ(Scan(db), expected);
    const ReadAheadCounts after = ReadAheadCounted();
    const long long windows = after.windowReads - before.windowReads;
    const long long served = after.servedReads - before.servedReads;
    // A scan of some 250 pages reads them in a handful of windows.
    EXPECT_GT(windows, 0);
    EXPECT_GT(served, 200);
    EXPECT_LT(windows * 10, served);

    // Looking rows up by key reads pages out of order, and gets them right.
    std::vector<std::string> looked, lookedPlain;
    sqlite3* plain = Open(path, SQLITE_OPEN_READONLY);
    for (const int id : {4999, 3, 2500, 17, 4000, 1, 5000}) {
        const std::string sql = "SELECT id, body FROM t WHERE id = " + std::to_string(id);
        looked.push_back(Scan(db, sql.c_str()).at(0));
        lookedPlain.push_back(Scan(plain, sql.c_str()).at(0));
    }
    EXPECT_EQ(looked, lookedPlain);
    sqlite3_close(plain);
    sqlite3_close(db);
}

// The pages of one transaction must never serve the next: another
// connection's change in between would not be seen. Each case keeps the
// reading connection open across the change. A small table lies in the
// first window, with the page that says whether the file changed.
struct JournalCase {
    const char* name;
    const char* setup;
    const char* afterChange;  // makes the change reach the database file itself
};

struct ChangeBetweenReads : ReadAheadTest, testing::WithParamInterface<JournalCase> {};

TEST_P(ChangeBetweenReads, TheNextReadSeesIt)
{
    const JournalCase& journal = GetParam();
    const std::wstring path = dir.File(L"small.db");
    MakeDatabase(path, std::string(journal.setup) +
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);"
                           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 40)"
                           " INSERT INTO t SELECT i, 'row ' || i FROM c;");
    const char* vfs = ReadAheadVfsName();
    ASSERT_NE(vfs, nullptr);
    sqlite3* reader = Open(path, SQLITE_OPEN_READONLY, vfs);
    const std::vector<std::string> first = Scan(reader);
    ASSERT_EQ(first, PlainScan(path));

    sqlite3* writer = Open(path, SQLITE_OPEN_READWRITE);
    Execute(writer, "UPDATE t SET body = 'changed ' || id WHERE id % 7 = 0;");
    Execute(writer, journal.afterChange);
    sqlite3_close(writer);

    const std::vector<std::string> expected = PlainScan(path);
    ASSERT_NE(expected, first);
    EXPECT_EQ(Scan(reader), expected);
    sqlite3_close(reader);
}

INSTANTIATE_TEST_SUITE_P(Journals, ChangeBetweenReads,
                         testing::Values(JournalCase{"Rollback", "PRAGMA journal_mode=DELETE;", ""},
                                         JournalCase{"Wal", "PRAGMA journal_mode=WAL;",
                                                     "PRAGMA wal_checkpoint(TRUNCATE);"}),
                         [](const testing::TestParamInfo<JournalCase>& info) { return std::string(info.param.name); });

}  // namespace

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

sqlite3* Open(const std::wstring& path, int flags, bool readAhead = false)
{
    sqlite3* db = nullptr;
    const int result = readAhead ? OpenReadAhead(Narrow(path).c_str(), &db, flags)
                                 : sqlite3_open_v2(Narrow(path).c_str(), &db, flags, nullptr);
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
    const std::vector<std::string> expected = PlainScan(path);
    ASSERT_EQ(expected.size(), 5000u);

    sqlite3* db = Open(path, SQLITE_OPEN_READONLY, true);
    ASSERT_TRUE(ReadAheadVfsRegistered());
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
    EXPECT_FALSE(ReadAheadVfsRegistered()) << "the last connection through the VFS is closed";
}

// SQLite on Windows locks bytes 0x40000000-0x400001FF of the file; another
// connection's lock there makes a read over them fail after a second of
// retries, so no window may reach them. The page that holds them is read
// only as SQLite asks for it, and the windows after it are whole again.
TEST(ReadAheadWindow, NeverReachesTheLockBytes)
{
    constexpr int64_t lockStart = 0x40000000, lockEnd = 0x40000200;
    constexpr int most = 256 << 10;
    constexpr int64_t large = int64_t{4} << 30;
    for (int page = 512; page <= 65536; page *= 2) {
        SCOPED_TRACE(page);
        // Every page from a few windows before the lock-byte page to a few
        // after it, each asking for the largest window.
        for (int64_t start = lockStart - 3 * int64_t{most}; start < lockStart + 3 * int64_t{most}; start += page) {
            const int bytes = ReadAheadWindowBytes(start, page, most, large);
            if (start == lockStart) {
                EXPECT_EQ(bytes, 0) << "the lock-byte page goes alone";
                continue;
            }
            ASSERT_GE(bytes, page) << start;
            EXPECT_TRUE(start + bytes <= lockStart || start >= lockEnd) << start << " + " << bytes;
        }
        struct Case {
            int64_t start;
            int wanted;
            int64_t fileSize;
            int expected;
        };
        const Case cases[] = {
            // Far below the lock bytes, as asked.
            {0, 16 << 10, large, std::max(16 << 10, page)},
            {lockStart - 16 * int64_t{most}, most, large, most},
            // Cut to end where the lock bytes begin.
            {lockStart - 4 * int64_t{page}, most, large, 4 * page},
            {lockStart - page, most, large, page},
            // The page after the lock-byte page: whole again.
            {lockStart + page, most, large, most},
            {lockStart + page, 16 << 10, large, std::max(16 << 10, page)},
            // The end of the file cuts it too.
            {lockStart + page, most, lockStart + 3 * int64_t{page}, 2 * page},
            // A read past the end goes alone.
            {lockStart + page, most, lockStart + page, 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ReadAheadWindowBytes(c.start, page, c.wanted, c.fileSize), c.expected)
                << c.start << " wanting " << c.wanted << " of " << c.fileSize;
    }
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
    sqlite3* reader = Open(path, SQLITE_OPEN_READONLY, true);
    ASSERT_TRUE(ReadAheadVfsRegistered());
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

// Reading a database's pages ahead: a connection opened through the
// read-ahead VFS reads exactly what a plain connection reads, serves most of
// a table scan's pages from windows read ahead, and sees what another
// connection changed between two of its reads, in either journal mode.
// Its temporary files count what they write, and a sort stops with
// SQLITE_FULL where that would pass the bound set.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>

#include <cstdint>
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

// ---- temporary files ---------------------------------------------------------

// Some 6 MB of documents in no order: sorting them by their text with a
// 16-page cache leaves SQLite's sorter its least, 250 pages (1 MB), so it
// writes its runs to temporary files. (An 8 MB cache would sort them all in
// memory and write nothing.)
constexpr char SortedDocuments[] = "SELECT id, body FROM t ORDER BY body";

struct TempFilesTest : ReadAheadTest {
    std::wstring path;

    void SetUp() override
    {
        ReadAheadTest::SetUp();
        path = dir.File(L"documents.db");
        MakeDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);"
                           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000)"
                           " INSERT INTO t SELECT i, hex(randomblob(1024)) FROM c;");
    }
    void TearDown() override { SetTempWriteBound(0); }

    // A read connection through the VFS that sorts through its files.
    sqlite3* OpenSorting()
    {
        sqlite3* db = Open(path, SQLITE_OPEN_READONLY, true);
        EXPECT_TRUE(KeepTempDataInCountedFiles(db));
        Execute(db, "PRAGMA cache_size=16");
        return db;
    }
};

TEST_F(TempFilesTest, AnUnboundedSortReadsWhatAPlainConnectionReadsAndCountsWhatItWrites)
{
    sqlite3* plain = Open(path, SQLITE_OPEN_READONLY);
    const std::vector<std::string> expected = Scan(plain, SortedDocuments);
    sqlite3_close(plain);
    ASSERT_EQ(expected.size(), 3000u);

    sqlite3* db = OpenSorting();
    SetTempWriteBound(0);
    EXPECT_EQ(Scan(db, SortedDocuments), expected);
    // Every run goes to a file: at least the 6 MB of text sorted.
    EXPECT_GT(TempBytesWritten(), 3000 * 2048);
    sqlite3_close(db);
}

TEST_F(TempFilesTest, ASortStopsWithFullAtTheBoundAndRunsWholeOnceItIsCleared)
{
    sqlite3* db = OpenSorting();
    constexpr int64_t bound = 1 << 20;
    SetTempWriteBound(bound);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, SortedDocuments, -1, &statement, nullptr), SQLITE_OK);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    EXPECT_EQ(result, SQLITE_FULL) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    const int64_t written = TempBytesWritten();
    EXPECT_GT(written, 0);
    EXPECT_LE(written, bound);

    // The connection is none the worse: the next sort, without a bound, ends.
    SetTempWriteBound(0);
    EXPECT_EQ(Scan(db, SortedDocuments).size(), 3000u);
    sqlite3_close(db);
}

// What SQLite keeps in memory never reaches a VFS: only a connection made to
// keep it in files has its sort counted.
TEST_F(TempFilesTest, OnlyDataKeptInFilesIsCounted)
{
    for (const bool inFiles : {false, true}) {
        SCOPED_TRACE(inFiles ? "in files" : "in memory");
        sqlite3* db = Open(path, SQLITE_OPEN_READONLY, true);
        Execute(db, "PRAGMA temp_store=MEMORY; PRAGMA cache_size=16;");
        if (inFiles) {
            EXPECT_TRUE(KeepTempDataInCountedFiles(db));
        }
        SetTempWriteBound(0);
        EXPECT_EQ(Scan(db, SortedDocuments).size(), 3000u);
        if (inFiles) {
            EXPECT_GT(TempBytesWritten(), 0);
        } else {
            EXPECT_EQ(TempBytesWritten(), 0);
        }
        sqlite3_close(db);
    }
}

TEST_F(TempFilesTest, KeepingTempDataInCountedFilesFailsWhereItCannotHold)
{
    // A connection that does not go through the VFS is not counted.
    sqlite3* plain = Open(path, SQLITE_OPEN_READONLY);
    EXPECT_FALSE(KeepTempDataInCountedFiles(plain));
    sqlite3_close(plain);

    // Within a transaction that holds temporary data, SQLite keeps where
    // that data is.
    sqlite3* db = Open(path, SQLITE_OPEN_READONLY, true);
    Execute(db, "PRAGMA temp_store=MEMORY; CREATE TEMP TABLE x(a); BEGIN; INSERT INTO x VALUES (1);");
    EXPECT_FALSE(KeepTempDataInCountedFiles(db));
    Execute(db, "COMMIT");
    EXPECT_TRUE(KeepTempDataInCountedFiles(db));
    sqlite3_close(db);
}

// The VFS's files as SQLite opens them, each kind by its flags.
struct VfsFile {
    sqlite3_vfs* vfs;
    std::vector<uint64_t> space;
    sqlite3_file* file;

    VfsFile(sqlite3_vfs* vfs, const std::string& name, int kind) : vfs(vfs), space((vfs->szOsFile + 7) / 8)
    {
        file = reinterpret_cast<sqlite3_file*>(space.data());
        const int flags = kind | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                          SQLITE_OPEN_DELETEONCLOSE;
        int outFlags = 0;
        EXPECT_EQ(vfs->xOpen(vfs, name.empty() ? nullptr : name.c_str(), file, flags, &outFlags), SQLITE_OK);
    }
    ~VfsFile()
    {
        if (file->pMethods)
            file->pMethods->xClose(file);
    }
    int Write(int bytes, int64_t offset)
    {
        const std::string data(static_cast<size_t>(bytes), 'x');
        return file->pMethods->xWrite(file, data.data(), bytes, offset);
    }
    int64_t Size()
    {
        sqlite3_int64 size = -1;
        EXPECT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
        return size;
    }
};

sqlite3_vfs* VfsOf(sqlite3* db)
{
    sqlite3_vfs* vfs = nullptr;
    EXPECT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
    return vfs;
}

TEST_F(TempFilesTest, TemporaryFilesAreCountedAndJournalsAreNot)
{
    sqlite3* db = Open(path, SQLITE_OPEN_READONLY, true);
    sqlite3_vfs* vfs = VfsOf(db);
    ASSERT_NE(vfs, nullptr);
    struct Kind {
        const char* name;
        int flag;
        bool counted;
    };
    const Kind kinds[] = {
        {"temporary database", SQLITE_OPEN_TEMP_DB, true},
        {"transient database", SQLITE_OPEN_TRANSIENT_DB, true},
        {"temporary journal", SQLITE_OPEN_TEMP_JOURNAL, true},
        {"statement journal", SQLITE_OPEN_SUBJOURNAL, true},
        {"journal", SQLITE_OPEN_MAIN_JOURNAL, false},
        {"WAL", SQLITE_OPEN_WAL, false},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // SQLite names no temporary file; the system VFS makes the name.
        VfsFile file(vfs, kind.counted ? "" : Narrow(dir.File(L"documents.db-x")), kind.flag);
        ASSERT_NE(file.file->pMethods, nullptr);
        SetTempWriteBound(0);
        EXPECT_EQ(file.Write(65536, 0), SQLITE_OK);
        EXPECT_EQ(TempBytesWritten(), kind.counted ? 65536 : 0);
    }
    sqlite3_close(db);
}

// Before each run it writes, the sorter asks for its file to be made as
// large as the run will make it: under a bound that room would be taken
// without a write to count.
TEST_F(TempFilesTest, UnderABoundATemporaryFileGrowsOnlyByWhatIsWritten)
{
    sqlite3* db = Open(path, SQLITE_OPEN_READONLY, true);
    sqlite3_vfs* vfs = VfsOf(db);
    ASSERT_NE(vfs, nullptr);
    {
        VfsFile file(vfs, "", SQLITE_OPEN_TEMP_JOURNAL);
        ASSERT_NE(file.file->pMethods, nullptr);
        int chunk = 4096;
        ASSERT_EQ(file.file->pMethods->xFileControl(file.file, SQLITE_FCNTL_CHUNK_SIZE, &chunk), SQLITE_OK);
        sqlite3_int64 hint = 8 << 20;

        SetTempWriteBound(100 << 10);
        EXPECT_EQ(file.Write(65536, 0), SQLITE_OK);
        EXPECT_EQ(file.Write(65536, 65536), SQLITE_FULL);
        EXPECT_EQ(TempBytesWritten(), 65536);
        file.file->pMethods->xFileControl(file.file, SQLITE_FCNTL_SIZE_HINT, &hint);
        EXPECT_EQ(file.Size(), 65536);

        // Without a bound the system's file does grow by the hint.
        SetTempWriteBound(0);
        file.file->pMethods->xFileControl(file.file, SQLITE_FCNTL_SIZE_HINT, &hint);
        EXPECT_EQ(file.Size(), hint);
    }
    sqlite3_close(db);
}

}  // namespace

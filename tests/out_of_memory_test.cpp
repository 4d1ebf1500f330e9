// Running out of memory while loading: the load ends with the rows read so
// far and says so; nothing escapes into the host. The allocation failure is
// injected into this program's own copy of the cell store, so the entry is
// loaded here through that copy, into a viewer the plug-in made.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "db/loading.h"
#include "db/row_store.h"
#include "db/sqlite_api.h"
#include "support/harness.h"
#include "ui/entry_load.h"
#include "viewer/instance.h"

namespace {

TEST(OutOfMemory, ALoadKeepsTheRowsReadSoFarAndSaysWhy)
{
    TempDir dir;
    const std::wstring path = dir.File(L"wide.db");
    // 2000 rows of four 500-character texts: far more than a few blocks.
    MakeDatabase(path,
                 "CREATE TABLE t(a, b, c, d);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                 " INSERT INTO t SELECT printf('%d:%.495c', i, 'a'), printf('%d:%.495c', i, 'b'),"
                 " printf('%d:%.495c', i, 'c'), printf('%d:%.495c', i, 'd') FROM n;");
    OpenViewer open(path);
    ASSERT_TRUE(BindSqlite());
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(ItemCount(viewer.grid), 2000);

    rowStoreBlocksLeft = 5;
    const bool kept = LoadEntry(viewer, 0);
    rowStoreBlocksLeft = SIZE_MAX;
    ASSERT_TRUE(kept);

    EXPECT_EQ(WindowText(viewer.statusLine), L"Error: out of memory");
    const int rows = ItemCount(viewer.grid);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 2000);
    ASSERT_EQ(RowCount(viewer.rows), static_cast<size_t>(rows));
    ASSERT_EQ(viewer.rowIds.size(), static_cast<size_t>(rows));
    // Every row kept is whole.
    for (int row : {0, rows / 2, rows - 1}) {
        const std::string number = std::to_string(row + 1);
        EXPECT_EQ(Narrow(ItemText(viewer.grid, row, 1)), number + ":" + std::string(495, 'a'));
        EXPECT_EQ(Narrow(ItemText(viewer.grid, row, 4)), number + ":" + std::string(495, 'd'));
    }

    // With memory again, the same viewer loads the whole entry.
    ASSERT_TRUE(LoadEntry(viewer, 0));
    EXPECT_EQ(ItemCount(viewer.grid), 2000);
    EXPECT_NE(WindowText(viewer.statusLine).find(L"2000 rows"), std::wstring::npos);
}

// The process's committed private memory, region by region: what Windows
// charges against its commit limit. The system's own figure cannot tell
// under Wine, where it counts only the pages written.
size_t CommittedBytes()
{
    size_t committed = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
        if (region.RegionSize == 0)
            break;
    }
    return committed;
}

// A file of a few kilobytes whose view yields half a million rows, some
// gigabytes of text: the load stops at the memory limit with whole rows,
// says so, and never holds more than the limit on the way, since what a row
// may take is counted before it is taken. Long rows each take a block of
// their own; short ones share blocks, and one row may need a fresh block and
// fresh slabs of records at once.
struct LimitCase {
    const char* name;
    int columns;
    int cellLength;
    size_t limit;
};

struct MemoryLimit : testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimit, ALoadStopsBeforeItsRowsPassTheLimitAndSaysSo)
{
    const LimitCase& c = GetParam();
    TempDir dir;
    const std::wstring path = dir.File(L"huge.db");
    const std::string pad = std::to_string(c.cellLength - 10);
    std::string columns;
    for (int k = 1; k <= c.columns; ++k)
        columns += (k > 1 ? ", " : "") + std::string("printf('%d:%.") + pad + "c', x, 'a') AS c" + std::to_string(k);
    // The table comes first in the list, so that the viewer's own load
    // (at the machine's limit) is a small one.
    MakeDatabase(path, "CREATE TABLE first(v); CREATE VIEW huge AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n"
                       " WHERE x < 500000) SELECT " + columns + " FROM n;");
    ASSERT_LT(ReadBytes(path).size(), 16384u);
    OpenViewer open(path);
    ASSERT_TRUE(BindSqlite());
    ViewerInstance& viewer = open.viewer();

    // Beside the rows, a load's commit grows only by what SQLite and the
    // grid take for themselves: a few pages.
    constexpr size_t Margin = size_t{64} << 10;
    loadMemoryLimitBytes = c.limit;
    // The sampler runs before the first sample: its own stack is no part of
    // the load.
    std::atomic<bool> loading{true};
    std::atomic<bool> started{false};
    std::atomic<size_t> peak{0};
    HelperThread sampler([&] {
        started = true;
        while (loading) {
            peak = std::max<size_t>(peak, CommittedBytes());
            Sleep(2);
        }
    });
    for (const ULONGLONG end = GetTickCount64() + 5000; !started && GetTickCount64() < end;)
        Sleep(1);
    const size_t before = CommittedBytes();
    peak = before;
    // The pages the store takes, counted at every request: Wine's commit
    // figure counts only pages written, and a block taken but not yet
    // written would not show in it.
    const size_t pagesBefore = storePagesHeld;
    storePagesPeak = pagesBefore;
    const bool kept = LoadEntry(viewer, 1);
    loading = false;
    sampler.Join();
    peak = std::max<size_t>(peak, CommittedBytes());
    loadMemoryLimitBytes = 0;
    ASSERT_TRUE(kept);

    const size_t rows = RowCount(viewer.rows);
    EXPECT_GT(rows, 100u);
    EXPECT_LT(rows, 500000u);
    EXPECT_LE(HeldBytes(viewer.rows) + viewer.rowIds.HeldBytes(), c.limit);
    // The first entry's rows are given back when the load begins, so the
    // pages held before count against the peak.
    EXPECT_LE(storePagesPeak - pagesBefore, c.limit)
        << "the store's pages rose by " << ((storePagesPeak - pagesBefore) >> 10) << " KiB, limit "
        << (c.limit >> 10) << " KiB";
    EXPECT_LE(peak - before, c.limit + Margin)
        << "committed memory grew by " << ((peak - before) >> 10) << " KiB, limit " << (c.limit >> 10) << " KiB";
    EXPECT_EQ(ItemCount(viewer.grid), static_cast<int>(rows));
    const std::wstring status = WindowText(viewer.statusLine);
    EXPECT_EQ(status.substr(0, status.find(L"  |  ")), std::to_wstring(rows) +
                                                           L" rows (memory limit reached, more rows may exist), " +
                                                           std::to_wstring(c.columns) + L" columns");
    // Whole rows: the last one kept is complete.
    EXPECT_EQ(Narrow(std::wstring(CellString(viewer.rows, rows - 1, c.columns - 1))),
              std::to_string(rows) + ":" + std::string(c.cellLength - 10, 'a'));
}

INSTANTIATE_TEST_SUITE_P(Rows, MemoryLimit,
                         testing::Values(LimitCase{"LongRowsInBlocksOfTheirOwn", 40, 3000, size_t{96} << 20},
                                         LimitCase{"ShortRowsSharingBlocks", 8, 30, size_t{3} << 20}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace

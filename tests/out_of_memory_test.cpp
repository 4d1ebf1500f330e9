// Running out of memory while loading: the load ends with the rows read so
// far and says so; nothing escapes into the host. The allocation failure is
// injected into this program's own copy of the cell store, so the entry is
// loaded here through that copy, into a viewer the plug-in made.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "db/row_store.h"
#include "db/sqlite_api.h"
#include "plugin/instance.h"
#include "support/harness.h"
#include "ui/entry_view.h"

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

}  // namespace

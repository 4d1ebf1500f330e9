/*
 * Builds a two-row database, opens it in the viewer and reads the grid back, covering the load,
 * row count and cell text.
 */
#include <gtest/gtest.h>

#include "support/harness.h"
#include "viewer/instance.h"

TEST(Smoke, OpensADatabaseAndShowsItsFirstTable)
{
    TempDir dir;
    const std::wstring path = dir.File(L"one.db");
    MakeDatabase(path, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2, 'y');");
    OpenViewer open(path);
    ASSERT_NE(open.window, nullptr);
    EXPECT_EQ(ItemCount(open.viewer().grid), 2);
    EXPECT_EQ(ItemText(open.viewer().grid, 1, 2), L"y");
}

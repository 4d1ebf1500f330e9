// Reading one cell again in full by rowid: type, whole text, binary flag,
// display text, and whether the text can be edited without loss.
#include <gtest/gtest.h>

#include <string>

#include "db/cell_fetch.h"
#include "db/sqlite_api.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

// Row 1 of table v holds one value per column; rowid 2 does not exist.
std::wstring MakeValues(const TempDir& dir)
{
    const std::wstring path = dir.File(L"values.db");
    MakeDatabase(path,
                 "CREATE TABLE v(nul, emptyblob, binblob, longblob, tabsblob, longtext, i, f, badutf8, nultext);"
                 "INSERT INTO v VALUES (NULL, x'', x'0141', "
                 // 300 bytes: 256 printable, then a NUL at byte 280.
                 " unhex(replace(printf('%.280c', 'x'), 'x', '61') || '00' || replace(printf('%.19c', 'x'), 'x', '62')),"
                 " x'09410a420d43', printf('%.10000c', 'x'), -9223372036854775808, 0.1,"
                 " CAST(x'41ff42' AS TEXT), CAST(x'410042' AS TEXT));"
                 "INSERT INTO v(rowid, i) VALUES (3, 7); DELETE FROM v WHERE rowid = 3;");
    return path;
}

struct Expected {
    const wchar_t* column;
    int type;
    bool isBinary;
    std::wstring fullText;
    std::wstring displayText;  // empty: not checked here
    bool exact;
};

TEST(CellFetch, ReadsEachKindOfValueInFull)
{
    TempDir dir;
    OpenViewer open(MakeValues(dir));
    ASSERT_TRUE(BindSqlite());
    ViewerInstance& viewer = open.viewer();
    ASSERT_TRUE(viewer.hasRowIds);

    const std::wstring longBlob = std::wstring(280, L'a') + std::wstring(1, L'\0') + std::wstring(19, L'b');
    const Expected cases[] = {
        {L"nul", SqliteNull, false, L"", L"NULL", true},
        {L"emptyblob", SqliteBlob, true, L"", L"[BLOB 0 B] ", false},
        {L"binblob", SqliteBlob, true, L"", L"[BLOB 2 B] 0141", false},
        // Only the first 256 bytes decide; the NUL later on is kept, so the
        // text cannot be edited without cutting it.
        {L"longblob", SqliteBlob, false, longBlob, L"", false},
        {L"tabsblob", SqliteBlob, false, L"\tA\nB\rC", L"\tA\nB\rC", true},
        {L"longtext", SqliteText, false, std::wstring(10000, L'x'), L"", true},
        {L"i", SqliteInteger, false, L"-9223372036854775808", L"-9223372036854775808", true},
        {L"f", SqliteFloat, false, L"0.1", L"0.1", true},
        {L"badutf8", SqliteText, false, L"A\uFFFDB", L"A\uFFFDB", false},
        {L"nultext", SqliteText, false, std::wstring(L"A\0B", 3), L"", false},
    };
    for (const Expected& want : cases) {
        SCOPED_TRACE(Narrow(want.column));
        CellDetail detail;
        ASSERT_TRUE(FetchEntryCell(viewer, 1, want.column, detail));
        EXPECT_EQ(detail.type, want.type);
        EXPECT_EQ(detail.isBinary, want.isBinary);
        EXPECT_EQ(detail.fullText, want.fullText);
        EXPECT_EQ(detail.exact, want.exact);
        if (!want.displayText.empty()) {
            EXPECT_EQ(detail.displayText, want.displayText);
        }
    }

    // The display text is the grid's, shortened where the grid shortens.
    CellDetail longText;
    ASSERT_TRUE(FetchEntryCell(viewer, 1, L"longtext", longText));
    EXPECT_EQ(longText.displayText, std::wstring(CellString(viewer.rows, 0, 5)));
    EXPECT_LT(longText.displayText.size(), longText.fullText.size());
}

TEST(CellFetch, AMissingRowOrTableLeavesTheRecordAsItWas)
{
    TempDir dir;
    OpenViewer open(MakeValues(dir));
    ASSERT_TRUE(BindSqlite());
    ViewerInstance& viewer = open.viewer();

    CellDetail detail;
    detail.fullText = L"caller's";
    detail.type = 42;
    EXPECT_FALSE(FetchEntryCell(viewer, 3, L"i", detail));  // deleted
    EXPECT_FALSE(FetchEntryCell(viewer, 2, L"i", detail));  // never there
    EXPECT_FALSE(FetchEntryCell(viewer, 1, L"no such column", detail));
    EXPECT_EQ(detail.type, 42);
    EXPECT_EQ(detail.fullText, L"caller's");
    EXPECT_FALSE(detail.isBinary);
    EXPECT_TRUE(detail.displayText.empty());

    // The schema entry is no table: there is nothing to address by rowid.
    viewer.currentEntry = static_cast<int32_t>(viewer.catalogue.size()) - 1;
    ASSERT_TRUE(viewer.catalogue.back().tableName.empty());
    EXPECT_FALSE(FetchEntryCell(viewer, 1, L"name", detail));
    EXPECT_EQ(detail.type, 42);
}

TEST(CellFetch, NamesThatNeedQuotingReachTheRightColumn)
{
    TempDir dir;
    const std::wstring path = dir.File(L"quoted.db");
    MakeDatabase(path,
                 "CREATE TABLE \"odd \"\"table\"\"\"(\"a \"\"b\"\"\", \"select\");"
                 "INSERT INTO \"odd \"\"table\"\"\" VALUES ('one', 'two');");
    OpenViewer open(path);
    ASSERT_TRUE(BindSqlite());
    ViewerInstance& viewer = open.viewer();
    CellDetail first, second;
    ASSERT_TRUE(FetchEntryCell(viewer, 1, L"a \"b\"", first));
    ASSERT_TRUE(FetchEntryCell(viewer, 1, L"select", second));
    EXPECT_EQ(first.fullText, L"one");
    EXPECT_EQ(second.fullText, L"two");
}

}  // namespace

// Cells of Latin-1 and of other scripts side by side, as real databases hold
// them: every reader (the grid, the copy, the find, the sort, the cell
// dialog) gives the text SQLite has, whichever way the store keeps each
// cell.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "viewer/instance.h"

namespace {

constexpr int FindFirst = 1;
constexpr int CommandCopy = 1, CommandSelectAll = 3;

const char* const Schema =
    "CREATE TABLE t(name, note);"
    "INSERT INTO t VALUES ('caf\xC3\xA9', '\xD0\x96\xD1\x83\xD0\xBA'),"                 // café | Жук
    " ('\xC3\xBF\xC3\xBF', 'plain'),"                                                 // ÿÿ | plain
    " ('\xD0\x9F\xD1\x80\xD0\xB8', '\xF0\x9F\x98\x80 x'),"                            // При | 😀 x
    " ('odd', '\xC3\xA9\xC3\xA9\xC3\xA9'),"                                            // odd | ééé
    " ('z\xC4\x80', '');";                                                            // zĀ | (empty)

std::wstring Wide(const unsigned char* utf8)
{
    const char* text = reinterpret_cast<const char*>(utf8);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), units);
    wide.resize(static_cast<size_t>(units) - 1);
    return wide;
}

// The table as SQLite reads it, in rowid order.
std::vector<std::vector<std::wstring>> Expected(const std::wstring& path)
{
    std::vector<std::vector<std::wstring>> rows;
    sqlite3* db = nullptr;
    sqlite3_open16(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, note FROM t ORDER BY rowid", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back({Wide(sqlite3_column_text(statement, 0)), Wide(sqlite3_column_text(statement, 1))});
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

TEST(MixedText, EveryReaderGivesSqlitesText)
{
    TempDir dir;
    const std::wstring path = dir.File(L"mixed.db");
    MakeDatabase(path, Schema);
    const auto expected = Expected(path);
    ASSERT_EQ(expected.size(), 5u);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();

    // The grid, cell by cell.
    for (size_t row = 0; row < expected.size(); ++row)
        for (size_t column = 0; column < 2; ++column)
            EXPECT_EQ(ItemText(viewer.grid, static_cast<int>(row), static_cast<int>(column + 1)), expected[row][column])
                << row << "," << column;

    // Every row copied.
    SetClipboardText(L"marker");
    ASSERT_EQ(LoadPlugin().ListSendCommand(open.window, CommandSelectAll, 0), 0);
    ASSERT_EQ(LoadPlugin().ListSendCommand(open.window, CommandCopy, 0), 0);
    std::wstring all;
    for (size_t row = 0; row < expected.size(); ++row)
        all += (row ? L"\r\n" : L"") + expected[row][0] + L"\t" + expected[row][1];
    EXPECT_EQ(ClipboardText(), all);

    // The find, in a one-byte cell and in a two-byte one.
    for (const auto& [needle, row] : {std::pair{expected[3][1], 3}, std::pair{expected[2][0], 2}}) {
        std::wstring text = needle;
        EXPECT_EQ(LoadPlugin().ListSearchTextW(open.window, text.data(), FindFirst), 0);
        EXPECT_EQ(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), row);
    }

    // The sort: each neighbour in the order the platform's ordinal,
    // case-blind comparison gives.
    ClickHeader(viewer.grid, 1);
    for (int position = 1; position < 5; ++position) {
        const std::wstring a = ItemText(viewer.grid, position - 1, 1), b = ItemText(viewer.grid, position, 1);
        EXPECT_NE(CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE), CSTR_GREATER_THAN)
            << "position " << position;
    }

    // The cell dialog shows the text SQLite has for the cell clicked, in the
    // sorted order: a cell whose row is at another place than in the order
    // of the rowids, so that reading the row at the clicked place of the
    // other order shows.
    const std::wstring name = expected[2][0];
    int position = -1;
    for (int p = 0; p < 5; ++p) {
        if (ItemText(viewer.grid, p, 1) == name)
            position = p;
    }
    ASSERT_GE(position, 0) << "the sorted grid lost a name";
    ASSERT_NE(position, 2) << "the fixture's cell sorts to the place it had";
    DialogScript script;
    script.owner = open.lister.hwnd;
    script.title = L"name";
    script.button = IDCANCEL;
    DialogDriver driver(script);
    ClickCell(viewer.grid, position, 1, true);
    const DialogReport report = driver.Finish();
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.ControlText(150), name);
}

}  // namespace

// The host's find: ListSearchTextW and ListSearchText over the rows in
// display order.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "plugin/search.h"
#include "support/allocations.h"
#include "support/harness.h"
#include "support/menus.h"
#include "viewer/instance.h"

namespace {

constexpr int FindFirst = 1, MatchCase = 2, WholeWords = 4, Backwards = 8;

// Twelve rows; "hit" is in rows 4, 6, 8 and 11. Row 7 (row number 8) shows
// no 8 anywhere.
std::wstring MakeSearchDatabase(const TempDir& dir, const wchar_t* name = L"search.db")
{
    const std::wstring path = dir.File(name);
    MakeDatabase(path,
                 "CREATE TABLE s(a, b);"
                 "INSERT INTO s VALUES ('alpha', 'one'), ('Beta', 'two'), ('gamma', 'ABC'), ('delta', 'tab'),"
                 " ('hit', 'x'), ('eps', 'y'), ('hit', 'z'), ('zeta', 7), ('hit', 'w'), ('eta', 'v'),"
                 " ('theta', 'u'), ('hit', 'last'), ('\xC3\x84rger', '\xC3\xA9t\xC3\xA9');");
    return path;
}

std::set<int> SelectedRows(HWND grid)
{
    std::set<int> rows;
    for (int i = -1; (i = static_cast<int>(SendMessageW(grid, LVM_GETNEXTITEM, static_cast<WPARAM>(i),
                                                         LVNI_SELECTED))) >= 0;)
        rows.insert(i);
    return rows;
}

void SelectRows(HWND grid, const std::set<int>& rows)
{
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED;
    for (int row : rows)
        SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int SearchW(HWND window, std::wstring needle, int flags)
{
    return LoadPlugin().ListSearchTextW(window, needle.data(), flags);
}

struct SearchCase {
    const char* name;
    const wchar_t* needle;
    int flags;
    std::set<int> before;  // rows selected before the search
    int found;             // the row found, -1 for none
};

const SearchCase SearchCases[] = {
    {"empty string", L"", FindFirst, {3}, -1},
    {"find first forwards", L"hit", FindFirst, {9}, 4},
    {"find first backwards", L"hit", FindFirst | Backwards, {5}, 11},
    {"no selection forwards", L"hit", 0, {}, 4},
    {"no selection backwards", L"hit", Backwards, {}, 11},
    {"from 5 and 9 forwards", L"hit", 0, {5, 9}, 6},
    {"from 5 and 9 backwards", L"hit", Backwards, {5, 9}, 4},
    {"the selected row itself is skipped", L"eps", 0, {5, 9}, -1},
    {"from 4 onwards", L"hit", 0, {4}, 6},
    {"no wrap at the end", L"hit", 0, {11}, -1},
    {"no wrap at the start", L"hit", Backwards, {4}, -1},
    {"without case", L"abc", FindFirst, {}, 2},
    {"without case, upper needle", L"BETA", FindFirst, {}, 1},
    {"with case, other case", L"abc", FindFirst | MatchCase, {}, -1},
    {"with case, same case", L"ABC", FindFirst | MatchCase, {}, 2},
    {"whole words ignored: part of a word", L"ammA", FindFirst | WholeWords, {}, 2},
    {"row number is not searched", L"8", FindFirst, {}, -1},
    {"a cell's number is", L"7", FindFirst, {}, 7},
    {"TAB spans two cells", L"delta\tt", FindFirst, {}, 3},
    {"TAB, end of one and start of the next", L"a\tta", FindFirst, {}, 3},
    {"no TAB after the last cell", L"tab\t", FindFirst, {}, -1},
    {"non-ASCII without case", L"\u00E4rger", FindFirst, {}, 12},
    {"non-ASCII with case", L"\u00C4rger", FindFirst | MatchCase, {}, 12},
    {"non-ASCII with case, other case", L"\u00E4rger", FindFirst | MatchCase, {}, -1},
    {"longer than every row", L"a needle longer than any row in the table", FindFirst, {}, -1},
};

TEST(Search, FindsRowsInDisplayOrderAndLeavesExactlyTheFoundOneSelected)
{
    TempDir dir;
    OpenViewer open(MakeSearchDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    int ansiNonAscii = 0;  // found cases with a non-ASCII needle run through the ANSI export
    for (const SearchCase& c : SearchCases) {
        SCOPED_TRACE(c.name);
        SelectRows(viewer.grid, c.before);
        const int result = SearchW(open.window, c.needle, c.flags);
        if (c.found < 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(SelectedRows(viewer.grid), c.before);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(SelectedRows(viewer.grid), std::set<int>{c.found});
        EXPECT_EQ(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), c.found);
        // The same search through the ANSI export, from the same start.
        SelectRows(viewer.grid, c.before);
        const std::string ansi = ToAnsi(c.needle);
        if (ansi.find('?') == std::string::npos) {
            if (std::any_of(ansi.begin(), ansi.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }))
                ++ansiNonAscii;
            std::string copy = ansi;
            EXPECT_EQ(LoadPlugin().ListSearchText(open.window, copy.data(), c.flags), 0);
            EXPECT_EQ(SelectedRows(viewer.grid), std::set<int>{c.found});
        }
    }
    // Western European ANSI pages (Wine's default among them) hold the
    // non-ASCII needle, so the ANSI export was shown on it.
    if (GetACP() == 1252) {
        EXPECT_EQ(ansiNonAscii, 2);
    }
    // The selected cell and the status line are not the search's.
    EXPECT_EQ(viewer.selRow, -1);
    EXPECT_EQ(WindowText(viewer.statusLine), viewer.statusBase);
}

TEST(Search, FollowsTheSortOrderAndScrollsTheFoundRowIntoView)
{
    TempDir dir;
    const std::wstring path = dir.File(L"many.db");
    MakeDatabase(path,
                 "CREATE TABLE m(n);"
                 "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 400)"
                 " INSERT INTO m SELECT 'row ' || i FROM c;");
    OpenViewer open(path, 600, 300);
    ViewerInstance& viewer = open.viewer();
    EXPECT_EQ(SearchW(open.window, L"row 399", FindFirst), 0);
    EXPECT_EQ(SelectedRows(viewer.grid), std::set<int>{398});
    const int top = static_cast<int>(SendMessageW(viewer.grid, LVM_GETTOPINDEX, 0, 0));
    const int perPage = static_cast<int>(SendMessageW(viewer.grid, LVM_GETCOUNTPERPAGE, 0, 0));
    EXPECT_GE(398, top);
    EXPECT_LT(398, top + perPage) << "the found row is not wholly visible";

    // Sorted by n descending as text ("row 99" first), the first row found
    // forwards that contains "row 1" is "row 199", not the loaded first.
    ClickHeader(viewer.grid, 1);
    ClickHeader(viewer.grid, 1);
    EXPECT_EQ(SearchW(open.window, L"row 1", FindFirst), 0);
    const int found = *SelectedRows(viewer.grid).begin();
    EXPECT_EQ(ItemText(viewer.grid, found, 1), L"row 199");
}

// ---- against a plain find of SQLite's texts ------------------------------------

// ASCII, Latin-1 of both cases (U+00FF's upper case, U+0178, is not Latin-1;
// U+00B5's is Greek) and rows with a cell of other scripts: one of Cyrillic
// beside Latin-1, one of U+0178 alone, one of U+0130.
std::wstring MakeMixedDatabase(const TempDir& dir)
{
    const std::wstring path = dir.File(L"mixed.db");
    MakeDatabase(path,
                 "CREATE TABLE f(a TEXT, b TEXT, n INTEGER);"
                 "INSERT INTO f VALUES"
                 " ('Stra' || char(223) || 'e', char(196, 214) || ' gross', 1),"
                 " (char(228, 246) || ' klein', 'Plain', 2),"
                 " ('Moskau ' || char(1052, 1086, 1089, 1082, 1074, 1072) || ' ' || char(196, 214), 'end', 3),"
                 " ('tail x', 'head y', 4),"
                 " (char(255) || ' y', 'TAIL X', 5),"
                 " (char(376) || ' big', 'plain', 6),"
                 " (char(181) || 'm', 'HEAD Y', 7),"
                 " ('I', char(304), 8);");
    return path;
}

// Each row as SQLite gives its texts, joined by TAB.
std::vector<std::wstring> SqliteRowTexts(const std::wstring& path)
{
    std::vector<std::wstring> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT a, b, n FROM f ORDER BY rowid", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::wstring row;
        for (int column = 0; column < 3; ++column) {
            if (column > 0)
                row += L'\t';
            row += Wide(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The rows, in the order a search in that direction meets them, whose text
// holds the needle, lowered first unless with case.
std::vector<int> PlainFind(const std::vector<std::wstring>& rows, const std::wstring& needle, bool matchCase,
                           bool backwards)
{
    std::vector<int> found;
    const std::wstring wanted = matchCase ? needle : Lowered(needle);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const int row = backwards ? static_cast<int>(rows.size()) - 1 - i : i;
        const std::wstring text = matchCase ? rows[static_cast<size_t>(row)] : Lowered(rows[static_cast<size_t>(row)]);
        if (text.find(wanted) != std::wstring::npos)
            found.push_back(row);
    }
    return found;
}

TEST(Search, FindsWhatAPlainFindOfSqlitesTextsFinds)
{
    TempDir dir;
    const std::wstring path = MakeMixedDatabase(dir);
    const std::vector<std::wstring> rows = SqliteRowTexts(path);
    ASSERT_EQ(rows.size(), 8u);
    // The fixture does what it is for: both cases of Latin-1 letters are
    // found without case, also in the row with Cyrillic.
    ASSERT_EQ(PlainFind(rows, L"\u00E4\u00F6", false, false), (std::vector<int>{0, 1, 2}));

    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(ItemCount(viewer.grid), 8);
    const wchar_t* const needles[] = {
        L"plain", L"PLAIN", L"\u00C4\u00D6", L"\u00E4\u00F6", L"stra\u00DFe", L"STRA\u00DFE",
        L"x\thead", L"X\tHEAD", L"end\t3", L"\u00F6 klein\tpl", L"\u041C\u041E\u0421\u041A\u0412\u0410",
        L"\u043C\u043E\u0441\u043A\u0432\u0430", L"\u00E4\u00D6\tend", L"\u00FF", L"\u0178", L"\u00B5M",
        L"\u0130", L"i\t", L"\t", L"no such text",
    };
    for (const wchar_t* needle : needles) {
        for (const bool matchCase : {false, true}) {
            for (const bool backwards : {false, true}) {
                SCOPED_TRACE(Narrow(needle) + (matchCase ? ", with case" : ", without case") +
                             (backwards ? ", backwards" : ", forwards"));
                const int flags = (matchCase ? MatchCase : 0) | (backwards ? Backwards : 0);
                // Find first, then find next until nothing more is found: at
                // most one more search than there are rows.
                std::vector<int> found;
                SelectRows(viewer.grid, {});
                for (int search = 0; search <= 8; ++search) {
                    if (SearchW(open.window, needle, flags | (search == 0 ? FindFirst : 0)) != 0)
                        break;
                    const std::set<int> selected = SelectedRows(viewer.grid);
                    ASSERT_EQ(selected.size(), 1u);
                    found.push_back(*selected.begin());
                }
                EXPECT_EQ(found, PlainFind(rows, needle, matchCase, backwards));
            }
        }
    }
}

TEST(Search, FailsWithoutAViewerOrAString)
{
    TempDir dir;
    OpenViewer open(MakeSearchDatabase(dir));
    ListerWindow lister;
    HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, lister.hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(SearchW(plain, L"hit", FindFirst), 1);
    EXPECT_EQ(SearchW(nullptr, L"hit", FindFirst), 1);
    EXPECT_EQ(LoadPlugin().ListSearchTextW(open.window, nullptr, FindFirst), 1);
    EXPECT_EQ(LoadPlugin().ListSearchText(open.window, nullptr, FindFirst), 1);
    std::string empty;
    EXPECT_EQ(LoadPlugin().ListSearchText(open.window, empty.data(), FindFirst), 1);
    EXPECT_TRUE(SelectedRows(open.viewer().grid).empty());
}

TEST(Search, AndCopyWorkInOneViewerAfterTheOtherIsClosed)
{
    TempDir dir;
    auto first = std::make_unique<OpenViewer>(MakeSearchDatabase(dir, L"first.db"));
    OpenViewer second(MakeSearchDatabase(dir, L"second.db"));
    ViewerInstance& viewer = second.viewer();
    EXPECT_EQ(SearchW(first->window, L"eta", FindFirst), 0);
    first.reset();

    EXPECT_EQ(SearchW(second.window, L"zeta", FindFirst), 0);
    EXPECT_EQ(SelectedRows(viewer.grid), std::set<int>{7});
    SetClipboardText(L"marker");
    EXPECT_EQ(LoadPlugin().ListSendCommand(second.window, 1, 0), 0);
    EXPECT_EQ(ClipboardText(), L"zeta\t7");
}

TEST(Search, ReadsEachRowWithoutAnAllocationPerRow)
{
    // A record of this process's own, with a real grid for the messages.
    ListerWindow lister;
    ViewerInstance viewer;
    viewer.grid = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_OWNERDATA, 0, 0, 100, 100,
                                  lister.hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(viewer.grid, nullptr);
    viewer.columnNames = {L"a", L"b", L"c"};
    ClearRows(viewer.rows, 3);
    const int rowCount = 2000;
    for (int i = 0; i < rowCount; ++i) {
        AppendCell(viewer.rows, L"Row " + std::to_wstring(i));
        AppendCell(viewer.rows, std::wstring(static_cast<size_t>(i % 50), L'W'));
        AppendCell(viewer.rows, L"Some Text");
        EndRow(viewer.rows);
        viewer.order.push_back(i);
    }
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, rowCount, 0);

    // The counter does see allocations.
    countingAllocations = true;
    auto* probe = new std::wstring(100, L'x');
    countingAllocations = false;
    delete probe;
    ASSERT_GT(allocationCount.load(), 0);

    for (int flags : {FindFirst, FindFirst | MatchCase, FindFirst | Backwards}) {
        SCOPED_TRACE(flags);
        allocationCount = 0;
        countingAllocations = true;
        const bool found = SearchRows(viewer, L"no row holds this", flags);
        countingAllocations = false;
        EXPECT_FALSE(found);
        // The needle and a row buffer that grows a few times to the widest row.
        EXPECT_LT(allocationCount.load(), 20);
    }
    // And the same rows are found when they match, last row included.
    EXPECT_TRUE(SearchRows(viewer, L"row 1999\t", FindFirst));
    EXPECT_EQ(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1999);
}

}  // namespace

// Large values in the grid: a table of large BLOBs and long texts shows the
// texts SQLite's whole values give by the display rule, though its load reads
// only their heads; a view over it, which is read whole, shows the same, and
// so does the load on an engine without a byte length function. Large values
// that first come after many small rows are read by heads from there on, and
// so are the keys a sort of a cut table reads, as the engine's own count of
// its memory shows; a table read in an index's order shows the same texts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "db/row_store.h"
#include "db/value_heads.h"
#include "support/harness.h"
#include "support/own_viewer.h"
#include "viewer/instance.h"

namespace {

using Grid = std::vector<std::vector<std::wstring>>;

std::wstring Decoded(const char* bytes, int count)
{
    if (count <= 0)
        return {};
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, count, nullptr, 0);
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, count, text.data(), units);
    return text;
}

// The display rule, applied to the whole value SQLite hands out: NULL; a
// BLOB whose first 256 bytes hold no control byte but tab, line feed,
// vertical tab, form feed and carriage return as the text of its first 1000
// bytes, any other as "[BLOB n B] " and its first 64 bytes in hex, "..."
// after when there are more; anything else as the first 3000 bytes of its
// UTF-8 text.
std::wstring Shown(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return L"NULL";
    case SQLITE_BLOB: {
        const int size = sqlite3_column_bytes(statement, column);
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        bool textLike = size > 0;
        for (int i = 0; i < size && i < 256; ++i) {
            const unsigned char b = bytes[i];
            if (b <= 0x08 || (b >= 0x0E && b <= 0x1F) || b == 0x7F)
                textLike = false;
        }
        if (textLike)
            return Decoded(reinterpret_cast<const char*>(bytes), std::min(size, 1000));
        std::wstring text = L"[BLOB " + std::to_wstring(size) + L" B] ";
        for (int i = 0; i < size && i < 64; ++i) {
            text += L"0123456789ABCDEF"[bytes[i] >> 4];
            text += L"0123456789ABCDEF"[bytes[i] & 0x0F];
        }
        return size > 64 ? text + L"..." : text;
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return Decoded(text, std::min(sqlite3_column_bytes(statement, column), 3000));
    }
    }
}

// What the display rule makes of every row of the table, read whole by
// SQLite in the order of the table's load: by rowid, or as SQLite reads the
// viewer's query.
Grid Expected(const std::wstring& path, const char* query = "SELECT * FROM t ORDER BY rowid")
{
    Grid rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), SQLITE_OK);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            rows.back().push_back(Shown(statement, i));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

Grid Loaded(const ViewerInstance& viewer)
{
    Grid rows(RowCount(viewer.rows));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < viewer.rows.columnCount; ++c)
            rows[r].push_back(CellString(viewer.rows, r, c));
    }
    return rows;
}

// The row and column of the first cell that differs, with both texts' starts.
std::string FirstDifference(const Grid& seen, const Grid& expected)
{
    if (seen.size() != expected.size())
        return std::to_string(seen.size()) + " rows, expected " + std::to_string(expected.size());
    for (size_t r = 0; r < seen.size(); ++r) {
        for (size_t c = 0; c < seen[r].size() && c < expected[r].size(); ++c) {
            if (seen[r][c] != expected[r][c])
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": " +
                       Narrow(seen[r][c].substr(0, 80)) + " (" + std::to_string(seen[r][c].size()) + " units), expected " +
                       Narrow(expected[r][c].substr(0, 80)) + " (" + std::to_string(expected[r][c].size()) + " units)";
        }
    }
    return "the same";
}

// n bytes of one repeated ASCII letter, as SQL.
std::string Letters(char letter, int n)
{
    return "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', '" + std::string(1, letter) + "')";
}

// The byte length function named as no engine names it, for as long as it
// lives: the load takes the way of engines older than SQLite 3.43.
struct WithoutByteLength {
    const char* saved = byteLengthFunction;
    WithoutByteLength() { byteLengthFunction = "tessaline_no_byte_length"; }
    ~WithoutByteLength() { byteLengthFunction = saved; }
    WithoutByteLength(const WithoutByteLength&) = delete;
    WithoutByteLength& operator=(const WithoutByteLength&) = delete;
};

// Column big holds large values of every kind and is followed by a short
// column the grid shows; doc, the last, holds long texts. Their first rows
// are large, so both are read by heads, and small values of every storage
// class follow in the same columns. Cuts fall inside a character, a text's
// NUL stops length() but not its display, and a BLOB's text-like test
// decides on its first 256 bytes alone.
std::vector<std::string> LargeRows()
{
    const std::string euro = "char(8364)";
    const std::string cyrillic = "replace(hex(zeroblob(30000)), '00', char(1078))";  // two bytes each
    return {
        // binary BLOB of many pages; a long ASCII text
        "zeroblob(300000), 'after a binary BLOB', " + Letters('a', 200000),
        // text-like BLOB; a text cut inside its three-byte character
        "CAST(replace(hex(zeroblob(60000)), '00', 'xy') AS BLOB), 'after a text-like BLOB', " + Letters('a', 2999) +
            " || " + euro + " || " + Letters('b', 100000),
        // text-like by its first 256 bytes, a control byte right after them;
        // a text of two-byte letters after one byte, cut inside a letter
        "CAST(replace(hex(zeroblob(128)), '00', 'ab') || x'01' || zeroblob(50000) AS BLOB), 'after 256 text bytes', "
        "'x' || " + cyrillic,
        // a control byte as the 256th; the cut at a two-byte letter's end
        "CAST(" + Letters('c', 255) + " || x'1B' || zeroblob(40000) AS BLOB), 'after 255 text bytes', " + cyrillic,
        // a control byte among the first 256; a text with a NUL early on
        "CAST(x'41' || zeroblob(60000) AS BLOB), 'after a binary BLOB with a letter', "
        "CAST(x'616200' || CAST(" + Letters('z', 40000) + " AS BLOB) AS TEXT)",
        // a long text in the first column, long Cyrillic last
        Letters('t', 50000) + " || 'end', 'after a long text', " + cyrillic,
        // small values of every class in both columns
        "42, 'after an integer', 3.5",
        "NULL, 'after NULL', NULL",
        "1.25, 'after a float', 'short text'",
        "x'', 'after an empty BLOB', ''",
        "x'0102', 'after two bytes', " + Letters('q', 3000),
        "'NULL', 'after the text NULL', " + Letters('q', 3001),
        "CAST('plain words' AS BLOB), 'after a short text-like BLOB', " + Letters('r', 2998) + " || " + euro,
        "zeroblob(65), 'after 65 zero bytes', " + Letters('s', 2999) + " || " + euro,
        "CAST(" + Letters('w', 5000) + " AS BLOB), 'after a text-like BLOB of 5000 bytes', " + Letters('u', 3001),
        "zeroblob(64), 'after 64 zero bytes', x'00'",
    };
}

std::string TableOf(const std::vector<std::string>& rows)
{
    std::string sql = "CREATE TABLE t(id INTEGER, big, note TEXT, doc TEXT);"
                      "CREATE VIEW v AS SELECT * FROM t;";
    int id = 0;
    for (const std::string& row : rows)
        sql += "INSERT INTO t VALUES (" + std::to_string(++id) + ", " + row + ");";
    return sql;
}

std::string Fixture() { return TableOf(LargeRows()); }

// The same large values after 151 small rows, which no look at the first
// rows sees: big's first large value is a BLOB of 20000 bytes on row 102,
// doc's the long text of row 153, which opens the rows above. Values of
// 32 MB follow in both columns.
constexpr int HugeBytes = 32000000;

std::vector<std::string> LaterRows()
{
    std::vector<std::string> rows;
    for (int i = 0; i < 151; ++i) {
        const std::string n = std::to_string(1000 + i);
        rows.push_back(i == 101 ? "zeroblob(20000), 'a small " + n + "', 'short'"
                                : n + ", 'a small " + n + "', 'small " + n + "'");
    }
    for (const std::string& row : LargeRows())
        rows.push_back(row);
    rows.push_back("zeroblob(" + std::to_string(HugeBytes) + "), 'after a huge BLOB', " + Letters('h', HugeBytes));
    rows.push_back("x'00ff', 'after the huge', 'small again'");
    return rows;
}

// The most memory the engine held from now on, beyond what it held now: a
// value read whole is held whole for a moment; its head, a page or two.
struct EnginePeak {
    sqlite3_int64 base = sqlite3_memory_used();
    EnginePeak() { sqlite3_memory_highwater(1); }
    sqlite3_int64 Rise() const { return sqlite3_memory_highwater(0) - base; }
};
constexpr sqlite3_int64 HeadsOnlyRise = HugeBytes / 2;

TEST(LargeValues, ATableReadByHeadsShowsWhatItsWholeValuesShowAsAViewAndWithoutTheByteLengthDo)
{
    TempDir dir;
    const std::wstring path = dir.File(L"large.db");
    MakeDatabase(path, Fixture());
    const Grid expected = Expected(path);
    ASSERT_EQ(expected.size(), 16u);
    // The fixture holds what it says: BLOBs text-like by their first 256
    // bytes or not, a text whose NUL hides most of it from length(), and
    // cuts inside a character.
    EXPECT_EQ(expected[2][1].size(), 1000u);
    EXPECT_EQ(expected[3][1].substr(0, 15), L"[BLOB 40256 B] ");
    EXPECT_EQ(expected[4][1].substr(0, 15), L"[BLOB 60001 B] ");
    EXPECT_EQ(expected[4][3].size(), 3000u);
    EXPECT_EQ(expected[1][3].back(), L'\uFFFD');
    EXPECT_EQ(expected[2][3].back(), L'\uFFFD');

    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(viewer.currentEntry, 0);
    ASSERT_TRUE(viewer.hasRowIds);
    EXPECT_EQ(viewer.lastError, L"");
    EXPECT_EQ(viewer.columnNames, (std::vector<std::wstring>{L"id", L"big", L"note", L"doc"}));
    EXPECT_TRUE(Loaded(viewer) == expected) << "table: " << FirstDifference(Loaded(viewer), expected);
    // The grid itself, for the column that follows the large values.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(ItemText(viewer.grid, row, 3), expected[static_cast<size_t>(row)][2]);

    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    ASSERT_EQ(viewer.currentEntry, 1);
    EXPECT_FALSE(viewer.hasRowIds);
    EXPECT_EQ(viewer.lastError, L"");
    EXPECT_TRUE(Loaded(viewer) == expected) << "view: " << FirstDifference(Loaded(viewer), expected);

    const WithoutByteLength older;
    ChooseTableListItem(open.window, viewer.tableCombo, 0);
    ASSERT_EQ(viewer.currentEntry, 0);
    EXPECT_EQ(viewer.lastError, L"");
    EXPECT_TRUE(Loaded(viewer) == expected) << "without the byte length: " << FirstDifference(Loaded(viewer), expected);
}

// Large values first met after many small rows: the grid shows exactly what
// their whole values show, and from the first large value of a column on,
// the column is read by heads: the engine never holds a 32 MB value whole.
TEST(LargeValues, LargeValuesMetAfterManySmallRowsAreReadByHeadsFromThere)
{
    TempDir dir;
    const std::wstring path = dir.File(L"later.db");
    MakeDatabase(path, TableOf(LaterRows()));
    const Grid expected = Expected(path);
    ASSERT_EQ(expected.size(), 151u + 16u + 2u);
    EXPECT_EQ(expected[101][1].substr(0, 15), L"[BLOB 20000 B] ");
    EXPECT_EQ(expected[167][1].substr(0, 20), L"[BLOB 32000000 B] 00");
    EXPECT_EQ(expected[167][3], std::wstring(3000, L'h'));

    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "without the byte length" : "with the byte length");
        std::optional<WithoutByteLength> withoutByteLength;
        if (older)
            withoutByteLength.emplace();
        const EnginePeak peak;
        {
            OwnViewer open(path);
            ViewerInstance& viewer = open.viewer();
            ASSERT_TRUE(viewer.hasRowIds);
            EXPECT_EQ(viewer.lastError, L"");
            EXPECT_TRUE(Loaded(viewer) == expected) << FirstDifference(Loaded(viewer), expected);
            EXPECT_EQ(ItemText(viewer.grid, 168, 3), L"after the huge");
        }
        EXPECT_LT(peak.Rise(), HeadsOnlyRise);
    }
}

// A table its load reads in the order of an index that holds every column
// (SQLite takes it when its statistics say it is small): the read cannot go
// on by rowid, so its large values, first met after the first rows, are read
// whole, and the grid shows every row once, in SQLite's order.
TEST(LargeValues, ATableReadInAnIndexsOrderShowsEveryRowOnce)
{
    TempDir dir;
    const std::wstring path = dir.File(L"indexed.db");
    std::vector<std::string> rows = LaterRows();
    rows.resize(rows.size() - 2);  // no huge values: they would be read whole
    MakeDatabase(path, TableOf(rows) +
                           "CREATE INDEX every_column ON t(note, id, big, doc); ANALYZE;"
                           "UPDATE sqlite_stat1 SET stat = stat || ' sz=1' WHERE idx = 'every_column';");
    const Grid expected = Expected(path, "SELECT rowid, * FROM t");
    ASSERT_EQ(expected.size(), rows.size());
    // SQLite reads the index: the small rows, their notes first, then the
    // large ones, which are not in rowid order.
    ASSERT_NE(Expected(path), Expected(path, "SELECT * FROM t"));

    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_TRUE(viewer.hasRowIds);
    EXPECT_EQ(viewer.lastError, L"");
    Grid seen = Loaded(viewer);
    // The viewer's rows carry no rowid: those of SQLite's are in column 0.
    Grid withoutRowids = expected;
    for (size_t r = 0; r < withoutRowids.size(); ++r) {
        withoutRowids[r].erase(withoutRowids[r].begin());
        if (r < viewer.rowIds.size()) {
            EXPECT_EQ(std::to_wstring(viewer.rowIds[r]), expected[r][0]) << "row " << r;
        }
    }
    EXPECT_TRUE(seen == withoutRowids) << FirstDifference(seen, withoutRowids);
}

// The header of column doc, scrolled into view first as a user would: its
// long values make the columns before it wide.
void ClickDocHeader(HWND grid)
{
    RECT item{};
    SendMessageW(GridHeader(grid), HDM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&item));
    SendMessageW(grid, LVM_SCROLL, item.left, 0);
    PumpMessages();
    ClickHeader(grid, 4);
}

// A header click on the large text column of a table cut at the row limit:
// the keys are read by heads too, and the rows shown are those the whole
// table sorted in memory begins with.
TEST(LargeValues, TheKeysOfACutTablesSortAreReadByHeads)
{
    TempDir dir;
    const std::wstring path = dir.File(L"keys.db");
    MakeDatabase(path, TableOf(LaterRows()));
    constexpr int Shown = 100;
    const auto firstRows = [&](HWND grid) {
        Grid rows;
        for (int i = 0; i < std::min(ItemCount(grid), Shown); ++i)
            rows.push_back({ItemText(grid, i, 1), ItemText(grid, i, 2), ItemText(grid, i, 3), ItemText(grid, i, 4)});
        return rows;
    };
    std::vector<Grid> whole, cut;
    {
        OwnViewer open(path);
        HWND grid = open.viewer().grid;
        ASSERT_EQ(ItemCount(grid), 169);
        for (int click = 0; click < 2; ++click) {
            ClickDocHeader(grid);
            whole.push_back(firstRows(grid));
        }
    }
    Limits limits(Shown);
    OwnViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(ItemCount(viewer.grid), Shown);
    ASSERT_EQ(viewer.loadEnd, LoadEnd::LimitHit);
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click == 0 ? "ascending" : "descending");
        const EnginePeak peak;
        ClickDocHeader(viewer.grid);
        EXPECT_LT(peak.Rise(), HeadsOnlyRise);
        EXPECT_EQ(viewer.sortColumn, 3);
        cut.push_back(firstRows(viewer.grid));
        EXPECT_TRUE(cut.back() == whole[static_cast<size_t>(click)])
            << FirstDifference(cut.back(), whole[static_cast<size_t>(click)]);
    }
}

}  // namespace

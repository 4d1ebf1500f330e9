// Large values in the grid: a table of large BLOBs and long texts shows the
// texts SQLite's whole values give by the display rule, though its load reads
// only their heads; a view over it, which is read whole, shows the same, and
// so does the load on an engine without a byte length function.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>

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
// SQLite in rowid order, which is the order of the table's load.
Grid Expected(const std::wstring& path)
{
    Grid rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM t ORDER BY rowid", -1, &statement, nullptr), SQLITE_OK);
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
std::string Fixture()
{
    const std::string euro = "char(8364)";
    const std::string cyrillic = "replace(hex(zeroblob(30000)), '00', char(1078))";  // two bytes each
    const std::string rows[] = {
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
    std::string sql = "CREATE TABLE t(id INTEGER, big, note TEXT, doc TEXT);"
                      "CREATE VIEW v AS SELECT * FROM t;";
    int id = 0;
    for (const std::string& row : rows)
        sql += "INSERT INTO t VALUES (" + std::to_string(++id) + ", " + row + ");";
    return sql;
}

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

}  // namespace

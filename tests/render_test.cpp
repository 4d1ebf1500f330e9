// How single values become display strings, and how names are quoted for the
// SQL the viewer generates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/render.h"
#include "db/sqlite_api.h"
#include "support/harness.h"

namespace {

// An SQL blob literal holding exactly these bytes.
std::string BlobLiteral(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string literal = "x'";
    // Taking each byte as unsigned keeps the table index in range: 0xE2 gives digits[14] and
    // digits[2], "e2", where a signed char would shift to a negative index.
    for (unsigned char byte : bytes) {
        literal += digits[byte >> 4];
        literal += digits[byte & 0x0F];
    }
    return literal + "'";
}

// A TEXT value with exactly these UTF-8 bytes, NUL bytes included.
std::string TextLiteral(const std::string& bytes) { return "CAST(" + BlobLiteral(bytes) + " AS TEXT)"; }

// The statement is made through the same bound library the viewer uses, so
// the renderer sees values exactly as SQLite hands them to the loader.
class RenderTest : public testing::Test {
protected:
    // Binding comes first because every later call goes through the bound sqlite table. Each test
    // gets its own empty in-memory database; the cases need no tables, since they select bare
    // expressions.
    void SetUp() override
    {
        ASSERT_TRUE(BindSqlite());
        ASSERT_EQ(sqlite.sqlite3_open_v2(":memory:", &db, SqliteOpenReadWrite | 4 /* create */, nullptr), SqliteOk);
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp has failed, so db may still be null here.
        if (db)
            sqlite.sqlite3_close(db);
    }

    // Renders the single value `expression` evaluates to; also reports the
    // storage class SQLite gave it, so each case proves it tests what it says.
    std::wstring Render(const std::string& expression, int* storageClass)
    {
        // Stays null if the prepare fails, so the early return below has nothing to finalize.
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT " + expression;
        // With length -1 the SQL is read up to its first NUL, so an expression must not contain
        // one itself. BlobLiteral and TextLiteral spell such bytes as hex digits instead.
        if (sqlite.sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SqliteOk) {
            ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite.sqlite3_errmsg(db);
            return L"<prepare failed>";
        }
        // Kept when the step yields no row, so an error during evaluation shows up as a text
        // mismatch.
        std::wstring text = L"<no row>";
        // The type is read before rendering, because fetching a column as another type may convert
        // the value, after which SQLite no longer defines what sqlite3_column_type returns.
        if (sqlite.sqlite3_step(statement) == SqliteRow) {
            *storageClass = sqlite.sqlite3_column_type(statement, 0);
            text = RenderColumnValue(statement, 0);
        }
        // The text is already a string of its own, so it outlives the statement. A statement left
        // open would make sqlite3_close in TearDown refuse to close the connection.
        sqlite.sqlite3_finalize(statement);
        return text;
    }

    sqlite3* db = nullptr;
};

// One row of the table: an SQL expression, the storage class SQLite must give it and the exact
// text expected. The strings carry their length, so an expected text can contain NUL.
struct RenderCase {
    const char* what;
    std::string expression;
    int storageClass;
    std::wstring expected;
};

std::string Repeat(char c, size_t count) { return std::string(count, c); }
std::wstring Repeat(wchar_t c, size_t count) { return std::wstring(count, c); }

// 300 printable bytes with one chosen byte at one position.
std::string PrintableWith(size_t position, char byte)
{
    // The letters cycle A to Z, so the chosen byte is the sole one outside them. The position
    // counts from 0 and must stay below 300, as the assignment below is unchecked.
    std::string bytes;
    for (size_t i = 0; i < 300; ++i)
        bytes += static_cast<char>('A' + i % 26);
    bytes[position] = byte;
    return bytes;
}

// Makes one wide character of each byte, which is right for ASCII, control bytes and NUL included,
// but not for multi-byte UTF-8.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Upper-case digits, unlike BlobLiteral's, because the expected previews use them: byte 0x7F
// becomes "7F".
std::wstring HexOf(const std::string& bytes)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

TEST_F(RenderTest, EveryStorageClassRendersToItsDisplayText)
{
    // After 2998 letters, a cut at 3000 bytes keeps two of these three bytes; the case expects a
    // single U+FFFD for them.
    const std::string euro = "\xE2\x82\xAC";  // one three-byte character
    const std::string withControl01 = PrintableWith(290, '\x01');
    // Position 256 is the 257th byte, the first one not tested. Together with position 255 in
    // withEscape it pins the limit from both sides.
    const std::string justPastTested = PrintableWith(256, '\x01');
    const std::string withNul = PrintableWith(280, '\0');
    // Position 10 lies within the 64 bytes previewed, so the expected hex shows the 7F itself;
    // withEscape's byte lies beyond its preview.
    const std::string withDel = PrintableWith(10, '\x7F');
    const std::string withEscape = PrintableWith(255, '\x1B');
    std::wstring withControl01Text = Widen(withControl01);
    std::wstring withNulText = Widen(withNul);

    // The limits differ by kind: text is cut at 3000 bytes, a text-like blob at 1000, and a binary
    // blob shows 64 bytes as 128 digits, with dots if more follow. Its header still gives the full
    // size, as in "65 B". Literals such as "\x9F" "e " are split because a hex escape would
    // otherwise swallow the following e.
    const std::vector<RenderCase> cases = {
        {"SQL NULL", "NULL", SqliteNull, L"NULL"},
        {"the text NULL looks the same", "'NULL'", SqliteText, L"NULL"},
        {"integer", "42", SqliteInteger, L"42"},
        {"negative integer", "-42", SqliteInteger, L"-42"},
        {"largest integer", "9223372036854775807", SqliteInteger, L"9223372036854775807"},
        {"smallest integer", "-9223372036854775807 - 1", SqliteInteger, L"-9223372036854775808"},
        {"float", "1.5", SqliteFloat, L"1.5"},
        {"float without exact binary form", "0.1", SqliteFloat, L"0.1"},
        {"huge float", "1e300", SqliteFloat, L"1.0e+300"},
        {"whole float keeps its point", "100.0", SqliteFloat, L"100.0"},
        {"negative float", "-0.25", SqliteFloat, L"-0.25"},
        {"non-ASCII text", TextLiteral("Gr\xC3\xB6\xC3\x9F" "e " + euro), SqliteText, L"Gr\u00F6\u00DFe \u20AC"},
        {"text keeps NUL bytes", TextLiteral(std::string("a\0b", 3)), SqliteText, std::wstring(L"a\0b", 3)},
        {"text of exactly 3000 bytes", TextLiteral(Repeat('t', 3000)), SqliteText, Repeat(L't', 3000)},
        {"text of 5000 characters shows 3000", TextLiteral(Repeat('t', 5000)), SqliteText, Repeat(L't', 3000)},
        {"cut inside the last character", TextLiteral(Repeat('a', 2998) + euro), SqliteText,
         Repeat(L'a', 2998) + L"\uFFFD"},
        {"text-like blob", BlobLiteral("plain words"), SqliteBlob, L"plain words"},
        {"text-like blob of 5000 bytes shows 1000", BlobLiteral(Repeat('b', 5000)), SqliteBlob, Repeat(L'b', 1000)},
        {"0x01 after the first 256 bytes is not looked at", BlobLiteral(withControl01), SqliteBlob,
         withControl01Text},
        {"0x01 as the 257th byte is not looked at", BlobLiteral(justPastTested), SqliteBlob, Widen(justPastTested)},
        {"NUL after the first 256 bytes is kept", BlobLiteral(withNul), SqliteBlob, withNulText},
        {"tab, line feed, vertical tab, form feed, carriage return pass", BlobLiteral("a\tb\nc\x0B" "d\x0C" "e\rf"),
         SqliteBlob, L"a\tb\nc\x0B" L"d\x0C" L"e\rf"},
        {"two-line blob", BlobLiteral("first line\n\tsecond line"), SqliteBlob, L"first line\n\tsecond line"},
        {"high bytes pass without a UTF-8 check", BlobLiteral("A\xFF" "B"), SqliteBlob, L"A\uFFFDB"},
        {"0x7F makes a blob binary", BlobLiteral(withDel), SqliteBlob,
         L"[BLOB 300 B] " + HexOf(withDel.substr(0, 64)) + L"..."},
        {"0x1B as the 256th byte makes a blob binary", BlobLiteral(withEscape), SqliteBlob,
         L"[BLOB 300 B] " + HexOf(withEscape.substr(0, 64)) + L"..."},
        {"empty blob", "x''", SqliteBlob, L"[BLOB 0 B] "},
        {"two bytes", "x'0102'", SqliteBlob, L"[BLOB 2 B] 0102"},
        {"upper-case digits", "x'00ABcdEF'", SqliteBlob, L"[BLOB 4 B] 00ABCDEF"},
        {"cast to blob", "CAST(x'1F' AS BLOB)", SqliteBlob, L"[BLOB 1 B] 1F"},
        {"64 bytes show whole", "zeroblob(64)", SqliteBlob, L"[BLOB 64 B] " + Repeat(L'0', 128)},
        {"65 bytes show 64 and dots", "zeroblob(65)", SqliteBlob, L"[BLOB 65 B] " + Repeat(L'0', 128) + L"..."},
    };

    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero is no SQLite storage class, so if Render never reaches a row the comparison below
        // fails too.
        int storageClass = 0;
        const std::wstring text = Render(c.expression, &storageClass);
        // Checked apart from the text because the text can't tell some values apart: SQL NULL and
        // the string 'NULL' both render as "NULL".
        EXPECT_EQ(storageClass, c.storageClass);
        // The message is cut to 200 characters, since some results run to 3000.
        EXPECT_EQ(text, c.expected) << "got " << Narrow(text.substr(0, 200));
    }
}

TEST(QuoteIdentifier, DoublesEveryDoubleQuoteAndNothingElse)
{
    // The result is one pair of outer quotes plus a second quote for each one inside: a name that
    // is a single quote becomes four, and an empty name becomes two. Apostrophes, brackets,
    // backticks and UTF-8 bytes come through unchanged.
    const struct {
        std::string name;
        std::string quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\"\"b\""},
        {"", "\"\""},
        {"\"", "\"\"\"\""},
        {"\"x\"\"y", "\"\"\"x\"\"\"\"y\""},
        {"it's [odd] `name`", "\"it's [odd] `name`\""},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", "\"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuoteIdentifier(c.name), c.quoted);
    }
}

}  // namespace

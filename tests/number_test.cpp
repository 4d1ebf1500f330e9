// The numeric test behind sorting, the comparison of two cells, and the
// sorted order that RebuildOrder builds from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "db/row_store.h"
#include "support/harness.h"
#include "ui/order.h"
#include "viewer/instance.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct NumberCase {
    std::wstring cell;
    bool isNumber;
    double value = 0;  // checked when isNumber; NaN means "is NaN"
};

TEST(ParseNumber, ReadsExactlyTheWholeCellAsAStandardConversionWould)
{
    const NumberCase cases[] = {
        // plain decimals and signs
        {L"0", true, 0},
        {L"42", true, 42},
        {L"+5", true, 5},
        {L"-5", true, -5},
        {L"+-5", false},
        {L"--5", false},
        {L"- 5", false},
        {L"+", false},
        {L"-", false},
        // leading white space is skipped, trailing white space is not
        {L" 42", true, 42},
        {L"\t42", true, 42},
        {L" \t\n\v\f\r-7", true, -7},
        {L"42 ", false},
        {L"42\t", false},
        {L" ", false},
        {L"", false},
        // point and exponent forms
        {L".5", true, 0.5},
        {L"5.", true, 5},
        {L"-.25", true, -0.25},
        {L".", false},
        {L"1e3", true, 1000},
        {L"1E-3", true, 0.001},
        {L"-2.5e+2", true, -250},
        {L"1e", false},
        {L"1e+", false},
        {L"e5", false},
        {L"1.2.3", false},
        // the comma is never a decimal point, whatever the locale says
        {L"1,5", false},
        {L"1 000", false},
        {L"1_000", false},
        // hexadecimal floating constants
        {L"0x10", true, 16},
        {L"0X10", true, 16},
        {L"0xff", true, 255},
        {L"0XFF", true, 255},
        {L"-0x10", true, -16},
        {L" +0x10", true, 16},
        {L"0x1p3", true, 8},
        {L"0X1P3", true, 8},
        {L"0x.8", true, 0.5},
        {L"0x1.8p1", true, 3},
        {L"0x1p-2", true, 0.25},
        {L"0x", false},
        {L"0X", false},
        {L"0xg", false},
        {L"0x1p", false},
        {L"0x10 ", false},
        {L"0xinf", false},
        {L"x10", false},
        // infinities and NaN, in any case
        {L"inf", true, Inf},
        {L"INF", true, Inf},
        {L"-Inf", true, -Inf},
        {L"Infinity", true, Inf},
        {L"INFINITY", true, Inf},
        {L"+infinity", true, Inf},
        {L"infinit", false},
        {L"in", false},
        {L"infinityy", false},
        {L"nan", true, NaN},
        {L"NAN", true, NaN},
        {L"nAn", true, NaN},
        {L"-nan", true, NaN},
        {L"nana", false},
        // beyond double's range: overflow to infinity, underflow to zero
        {L"1e400", true, Inf},
        {L"-1e400", true, -Inf},
        {L"100000e304", true, Inf},
        {L"1.8e308", true, Inf},
        {L"1.7976931348623157e308", true, 1.7976931348623157e308},
        {L"1e-400", true, 0},
        {L"-1e-400", true, 0},
        {L"0.0001e-400", true, 0},
        {L"1e-310", true, 1e-310},  // subnormal, but representable
        {L"0x1p1024", true, Inf},
        {L"0x1p-1100", true, 0},
        // only ASCII digits are digits
        {L"\u0661\u0662", false},  // Arabic-Indic
        {L"\uFF11\uFF12", false},  // fullwidth
        {L"4\u00B2", false},       // superscript two
        {L"abc", false},
        {L"NULL", false},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE("cell \"" + Narrow(c.cell) + "\"");
        const std::optional<double> parsed = ParseNumber(c.cell);
        ASSERT_EQ(parsed.has_value(), c.isNumber);
        if (!c.isNumber)
            continue;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(*parsed)) << *parsed;
        } else {
            EXPECT_EQ(*parsed, c.value);
        }
    }
}

TEST(ParseNumber, DoesNotDependOnTheCRuntimesLocale)
{
    // A locale whose decimal point is the comma must change nothing: the
    // period stays the point and the comma stays text.
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool switched = setlocale(LC_NUMERIC, "German_Germany.1252") || setlocale(LC_NUMERIC, "de_DE") ||
                          setlocale(LC_NUMERIC, "French_France.1252");
    if (switched) {
        ASSERT_EQ(*localeconv()->decimal_point, ',');
    }
    const std::optional<double> point = ParseNumber(L"1.5");
    const std::optional<double> comma = ParseNumber(L"1,5");
    setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(*point, 1.5);
    EXPECT_FALSE(comma.has_value());
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma available; checked under the C locale only";
}

struct CompareCase {
    std::wstring x, y;
    bool ascending;   // CompareCells(x, y, true)
    bool descending;  // CompareCells(x, y, false)
};

TEST(CompareCells, NumbersNumericallyEverythingElseAsTextWithoutCase)
{
    const CompareCase cases[] = {
        // two numbers: by value
        {L"9", L"10", true, false},
        {L"10", L"9", false, true},
        {L"10", L"100", true, false},
        {L"-1", L"-10", false, true},
        {L"15", L"0x10", true, false},  // as text "0x10" would come first
        {L"5", L" 42", true, false},    // as text " 42" would come first
        {L"1e308", L"inf", true, false},
        {L"-inf", L"-1e308", true, false},
        {L"1.0", L"1", false, false},  // equal values
        {L"-0", L"0", false, false},
        {L"1e-400", L"0", false, false},
        {L"1e400", L"inf", false, false},
        // NaN is equal to every number
        {L"nan", L"1", false, false},
        {L"1", L"NaN", false, false},
        {L"nan", L"-inf", false, false},
        {L"nan", L"nan", false, false},
        // a number against text: both as text
        {L"10", L"abc", true, false},
        {L"abc", L"9", false, true},
        {L"NaN", L"abc", false, true},  // "NAN" after "ABC"
        {L"1,5", L"1.2", true, false},  // ',' before '.'; as numbers 1.2 would come first
        {L"5", L"5 ", true, false},     // "5 " is text, and longer
        {L"9 ", L"10", false, true},    // "9 " is text: "10" goes first
        // text without case, ordinal after upper-casing
        {L"abc", L"ABC", false, false},
        {L"ABC", L"abc", false, false},
        {L"a", L"B", true, false},  // case-sensitive ordinal would put "B" first
        {L"a", L"_", true, false},  // upper-cased 'A' (0x41) is below '_' (0x5F); lower-cased 'a' is not
        {L"\u00E9", L"\u00C9", false, false},  // e acute, both cases
        {L"ss", L"\u00DF", true, false},       // sharp s is no "SS" in a simple mapping
        {L"ab", L"abc", true, false},
        {L"Zebra", L"apple", false, true},
        // the empty cell goes before everything ascending, after it descending
        {L"", L"0", true, false},
        {L"", L"-inf", true, false},
        {L"", L"abc", true, false},
        {L"", L" ", true, false},
        {L"0", L"", false, true},
        {L"", L"", false, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE("x \"" + Narrow(c.x) + "\", y \"" + Narrow(c.y) + "\"");
        EXPECT_EQ(CompareCells(c.x, c.y, true), c.ascending);
        EXPECT_EQ(CompareCells(c.x, c.y, false), c.descending);
    }
}

TEST(CompareCells, ComparesTheWholeCellIncludingNulUnits)
{
    // Display strings may hold U+0000; the text comparison must not stop there.
    const std::wstring withNul(L"a\0b", 3);
    const std::wstring withNulLater(L"a\0c", 3);
    EXPECT_TRUE(CompareCells(withNul, withNulLater, true));
    EXPECT_TRUE(CompareCells(std::wstring(L"a", 1), withNul, true));
    EXPECT_FALSE(ParseNumber(std::wstring(L"5\0", 2)).has_value());
}

// ---- RebuildOrder -------------------------------------------------------------

void FillRows(ViewerInstance& viewer, const std::vector<std::vector<std::wstring>>& rows, size_t columns)
{
    ClearRows(viewer.rows, columns);
    for (const auto& row : rows) {
        for (const std::wstring& cell : row)
            AppendCell(viewer.rows, cell);
        EndRow(viewer.rows);
    }
}

std::vector<int32_t> ReferenceOrder(const std::vector<std::vector<std::wstring>>& rows, size_t column,
                                    bool ascending)
{
    std::vector<int32_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return CompareCells(rows[static_cast<size_t>(a)][column], rows[static_cast<size_t>(b)][column], ascending);
    });
    return order;
}

TEST(RebuildOrder, GivesTheOrderOfAStableSortWithCompareCells)
{
    // A column that mixes everything the comparison treats differently. With
    // text and NaN among the numbers the comparison is no strict weak order,
    // so the result depends on every single answer: parsing each cell once
    // must not change any of them.
    const std::wstring pool[] = {
        L"10",   L"9",     L"100", L"-3",  L"0",   L"-0",   L" 42", L"42 ", L"\t7", L"0x10", L"0X1p3", L"1e3",
        L"1E-3", L".5",    L"5.",  L"inf", L"-INF", L"nan", L"NaN", L"1,5",  L"1.5", L"",     L"",       L"abc",
        L"ABC",  L"Abc",   L"b",   L"_",   L"NULL", L"0x",  L"1e400", L"-1e400", L"1e-400", L"\u00E9", L"\u00C9", L"zz",
        // longer texts that share their first eight units, or differ only
        // past them, in case or by a non-ASCII unit
        L"name 1234", L"NAME 1235", L"name 12345", L"name 123", L"Name 1234x", L"abcdefgh", L"abcdefghi",
        L"ABCDEFGH\u00E9", L"abcdefgh\u00C9", L"abcdefg\u00E9", L"abc\u00E9defgh", L"a\u0131b", L"aIb"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
    std::vector<std::vector<std::wstring>> rows(3000);
    for (auto& row : rows)
        row = {pool[pick(random)], pool[pick(random)]};

    ViewerInstance viewer;
    FillRows(viewer, rows, 2);
    for (int column : {0, 1}) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE("column " + std::to_string(column) + (ascending ? " ascending" : " descending"));
            viewer.sortColumn = column;
            viewer.sortAscending = ascending;
            RebuildOrder(viewer);
            const std::vector<int32_t> expected = ReferenceOrder(rows, static_cast<size_t>(column), ascending);
            ASSERT_EQ(viewer.order.size(), rows.size());
            EXPECT_TRUE(viewer.order == expected);
            // Sorting permutes the order only.
            EXPECT_EQ(RowCount(viewer.rows), rows.size());
            EXPECT_EQ(CellString(viewer.rows, 17, 1), rows[17][1]);
        }
    }
}

TEST(RebuildOrder, StartsFromLoadOrderEveryTime)
{
    // Keys 2,1,2,1 in column 0 and x,x,y,y in column 1: a sort by column 1
    // that kept the order of an earlier sort by column 0 would read 1,0,3,2.
    const std::vector<std::vector<std::wstring>> rows = {{L"2", L"x"}, {L"1", L"x"}, {L"2", L"y"}, {L"1", L"y"}};
    ViewerInstance viewer;
    FillRows(viewer, rows, 2);

    viewer.sortColumn = 0;
    RebuildOrder(viewer);
    EXPECT_EQ(viewer.order, (std::vector<int32_t>{1, 3, 0, 2}));
    viewer.sortColumn = 1;
    RebuildOrder(viewer);
    EXPECT_EQ(viewer.order, (std::vector<int32_t>{0, 1, 2, 3}));
    viewer.sortAscending = false;
    RebuildOrder(viewer);
    EXPECT_EQ(viewer.order, (std::vector<int32_t>{2, 3, 0, 1}));

    // Back to load order, and the order follows the row count when rows change.
    viewer.sortColumn = -1;
    viewer.sortAscending = true;
    RebuildOrder(viewer);
    EXPECT_EQ(viewer.order, (std::vector<int32_t>{0, 1, 2, 3}));
    FillRows(viewer, {{L"b", L"1"}, {L"a", L"2"}}, 2);
    viewer.sortColumn = 0;
    RebuildOrder(viewer);
    EXPECT_EQ(viewer.order, (std::vector<int32_t>{1, 0}));
    FillRows(viewer, {}, 2);
    RebuildOrder(viewer);
    EXPECT_TRUE(viewer.order.empty());
}

}  // namespace

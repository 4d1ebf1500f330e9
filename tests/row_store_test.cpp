// The store of loaded cells: texts in fixed blocks that never move, rows that
// never straddle two blocks. Every cell must come back exactly, wherever its
// row landed, after a cell was replaced, and after a row was abandoned.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/row_store.h"

namespace {

// The longest display string a value can have: 3000 bytes of text decode to
// at most 3000 units.
constexpr size_t LongestDisplay = 3000;

// A text of `length` units that differs from row to row and column to column,
// with U+0000 and a surrogate pair in it when it is long enough: a cell that
// came back with a neighbour's units or cut short shows.
std::wstring CellFor(size_t row, size_t column, size_t length)
{
    std::wstring text(length, L'\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<wchar_t>(L'A' + (row * 7 + column * 3 + i) % 50);
    if (length > 2) {
        text[length / 2] = L'\0';
        text[length - 2] = L'\xD83D';
        text[length - 1] = L'\xDE00';
    }
    return text;
}

using Table = std::vector<std::vector<std::wstring>>;

void Add(RowStore& rows, Table& expected, const std::vector<std::wstring>& cells)
{
    for (const std::wstring& cell : cells)
        AppendCell(rows, cell);
    EndRow(rows);
    expected.push_back(cells);
}

void ExpectAll(const RowStore& rows, const Table& expected)
{
    ASSERT_EQ(RowCount(rows), expected.size());
    for (size_t row = 0; row < expected.size(); ++row) {
        for (size_t column = 0; column < expected[row].size(); ++column) {
            if (CellString(rows, row, column) != expected[row][column]) {
                ADD_FAILURE() << "row " << row << " column " << column << ": length "
                              << CellString(rows, row, column).size() << ", expected " << expected[row][column].size();
                return;
            }
        }
    }
}

// Rows whose text starts a block and rows whose text ends exactly where their
// block's filled part ends: the places where an off-by-one would show.
struct Edges {
    size_t blockStarts = 0;
    size_t blockEnds = 0;
};

Edges EdgesOf(const RowStore& rows)
{
    Edges edges;
    for (size_t row = 0; row < RowCount(rows); ++row) {
        const RowPlace place = rows.rowPlaces[row];
        const size_t length = rows.columnCount ? rows.cellEnds[(row + 1) * rows.columnCount - 1] & ~WideCell : 0;
        if (length == 0)
            continue;
        edges.blockStarts += place.offset == 0;
        // Rows start at even offsets: one that ends at an odd one leaves a byte.
        edges.blockEnds += ((place.offset + length + 1) & ~size_t{1}) == rows.blocks[place.block].used;
    }
    return edges;
}

TEST(RowStore, CellsSpanningManyBlocksComeBackExactly)
{
    const size_t columns = 5;
    RowStore rows;
    ClearRows(rows, columns);
    Table expected;
    // Lengths from empty to the longest display string, mixed so that rows
    // end anywhere inside a block and blocks fill up unevenly.
    const size_t lengths[] = {0, 1, 17, LongestDisplay, 2, 250, LongestDisplay - 1, 63, 1024};
    for (size_t row = 0; row < 4000; ++row) {
        std::vector<std::wstring> cells;
        for (size_t column = 0; column < columns; ++column)
            cells.push_back(CellFor(row, column, lengths[(row * 3 + column * 5) % std::size(lengths)]));
        Add(rows, expected, cells);
    }
    ASSERT_GE(rows.blocks.size(), 10u) << "the test means to span many blocks";
    const Edges edges = EdgesOf(rows);
    EXPECT_GT(edges.blockStarts, 1u);
    EXPECT_GT(edges.blockEnds, 1u);
    ExpectAll(rows, expected);

    // Every block is filled within its size and nothing was moved or grown:
    // a row's text lies wholly inside its block.
    for (size_t row = 0; row < RowCount(rows); ++row) {
        const RowPlace place = rows.rowPlaces[row];
        ASSERT_LT(place.block, rows.blocks.size());
        const size_t length = rows.cellEnds[(row + 1) * columns - 1] & ~WideCell;
        ASSERT_LE(place.offset + length, rows.blocks[place.block].used) << "row " << row;
        ASSERT_LE(rows.blocks[place.block].used, rows.blocks[place.block].size) << "row " << row;
    }
}

TEST(RowStore, RowLongerThanABlockGetsItsOwnAndTheRestGoOnSharing)
{
    // Forty cells of the longest display string make one row of 120000 units
    // (240000 bytes), more than a shared block holds.
    const size_t columns = 40;
    RowStore rows;
    ClearRows(rows, columns);
    Table expected;
    auto row = [&](size_t index, size_t length) {
        std::vector<std::wstring> cells;
        for (size_t column = 0; column < columns; ++column)
            cells.push_back(CellFor(index, column, length));
        Add(rows, expected, cells);
    };
    row(0, 3);
    row(1, LongestDisplay);
    row(2, 5);
    row(3, LongestDisplay);
    row(4, 0);
    ExpectAll(rows, expected);
    // The short rows share one block; each long one has a block of its own,
    // of exactly its size: two bytes a unit, since each cell holds a
    // surrogate pair.
    EXPECT_EQ(rows.rowPlaces[0].block, rows.rowPlaces[2].block);
    EXPECT_EQ(rows.rowPlaces[2].block, rows.rowPlaces[4].block);
    for (size_t index : {1u, 3u}) {
        const TextBlock& own = rows.blocks[rows.rowPlaces[index].block];
        EXPECT_EQ(rows.rowPlaces[index].offset, 0u);
        EXPECT_EQ(own.size, columns * LongestDisplay * sizeof(wchar_t));
        EXPECT_EQ(own.used, own.size);
    }
}

TEST(RowStore, ReplacedCellsComeBackAndTheirNeighboursStay)
{
    const size_t columns = 3;
    RowStore rows;
    ClearRows(rows, columns);
    Table expected;
    for (size_t row = 0; row < 3000; ++row)
        Add(rows, expected, {CellFor(row, 0, 40), CellFor(row, 1, row % 7 ? 200 : LongestDisplay), CellFor(row, 2, 9)});
    ASSERT_GE(rows.blocks.size(), 3u);
    // As a load leaves it: the unfilled tails are given back, and whatever
    // is written from now on must find room of its own.
    const size_t held = HeldBytes(rows);
    TrimRows(rows);
    EXPECT_LT(HeldBytes(rows), held);
    ExpectAll(rows, expected);

    const struct {
        size_t row, column;
        std::wstring text;
    } replacements[] = {
        {0, 0, L"first"},                             // the store's very first cell
        {1500, 1, CellFor(9, 9, LongestDisplay)},     // longer than before
        {1501, 1, L""},                               // emptied
        {2999, 2, CellFor(1, 1, 500)},                // the last cell
        {1500, 1, L"again"},                          // a replaced cell replaced once more
        {7, 2, std::wstring(L"nul\0inside", 10)},
    };
    for (const auto& r : replacements) {
        ReplaceCell(rows, r.row, r.column, r.text);
        expected[r.row][r.column] = r.text;
    }
    ExpectAll(rows, expected);

    // Rows added after a replacement do not overwrite the replaced text.
    for (size_t row = 3000; row < 3500; ++row)
        Add(rows, expected, {CellFor(row, 0, 700), CellFor(row, 1, 1), CellFor(row, 2, 2)});
    ExpectAll(rows, expected);

    // Outside the store nothing happens.
    ReplaceCell(rows, RowCount(rows), 0, L"x");
    ReplaceCell(rows, 0, columns, L"x");
    ExpectAll(rows, expected);
}

// A store whose rows were moved out (to the viewer, at the end of a load)
// takes new rows as an empty one would: they alone are in it, and the rows
// moved out stay whole where they went.
TEST(RowStore, AStoreMovedFromTakesNewRowsAlone)
{
    const size_t columns = 2;
    RowStore rows;
    ClearRows(rows, columns);
    Table moved;
    // Enough rows for several blocks and record chunks, and a long one with
    // a block of its own.
    for (size_t row = 0; row < 5000; ++row)
        Add(rows, moved, {CellFor(row, 0, 30), CellFor(row, 1, row == 17 ? LongestDisplay : 12)});
    ASSERT_GE(rows.blocks.size(), 2u);

    RowStore kept = std::move(rows);
    Table added;
    for (size_t row = 0; row < 3000; ++row)
        Add(rows, added, {CellFor(row, 1, 5), std::wstring(L"\u0416") + CellFor(row, 0, 20)});
    ExpectAll(rows, added);
    ExpectAll(kept, moved);

    // And once more after a trim, as a load leaves its store.
    TrimRows(rows);
    RowStore second = std::move(rows);
    Table again;
    Add(rows, again, {L"one", L"two"});
    ExpectAll(rows, again);
    ExpectAll(second, added);
}

TEST(RowStore, AbandonedRowLeavesNoTrace)
{
    RowStore rows;
    ClearRows(rows, 2);
    Table expected;
    Add(rows, expected, {L"a", L"b"});
    AppendCell(rows, L"half a row");
    AbandonRow(rows);
    Add(rows, expected, {L"c", L"d"});
    ExpectAll(rows, expected);
    EXPECT_EQ(rows.cellEnds.count, 4u);
}

// A large store keeps little beside its text: no doubling capacity, no copy
// kept for trimming. Four bytes per cell, eight per row, and the unfilled
// tails of blocks.
TEST(RowStore, LargeStoreKeepsTheTextAndLittleMore)
{
    const size_t columns = 4;
    RowStore rows;
    ClearRows(rows, columns);
    size_t textUnits = 0;
    for (size_t row = 0; row < 100000; ++row) {
        for (size_t column = 0; column < columns; ++column) {
            const std::wstring cell = CellFor(row, column, 3 + (row + column) % 20);
            textUnits += cell.size();
            AppendCell(rows, cell);
        }
        EndRow(rows);
    }
    const size_t cells = RowCount(rows) * columns;
    const size_t text = textUnits * sizeof(wchar_t);
    EXPECT_LE(HeldBytes(rows), text + 16 * cells) << "text " << text << " B in " << cells << " cells";
    EXPECT_GE(HeldBytes(rows), text + 4 * cells);
}

}  // namespace

// A cell whose characters are all at most U+00FF takes one byte a character,
// any other cell two a unit, each cell on its own: one cell of another
// script must not double its row. Whatever the mix, every cell comes back
// exactly, through each way of reading it.
TEST(RowStore, OneByteAndTwoByteCellsSideBySide)
{
    const std::wstring longLatin(LongestDisplay, L'\u00E9');
    const std::wstring longCyrillic(LongestDisplay, L'\u0416');
    const std::vector<std::vector<std::wstring>> table = {
        // Odd one-byte lengths before two-byte cells, which start aligned.
        {L"a", L"\u0416", L"abc", L"\xD83D\xDE00", L""},
        {L"\u00FF\u00E9", std::wstring(L"x\0y", 3), L"\u0100", L"Latin", L"\u041F\u0440\u0438"},
        {L"", L"", L"", L"", L""},
        {L"\u0416\u0416\u0416", L"z", L"\u0416", L"zz", L"\u0416"},
        // The longest display strings of both kinds in one row.
        {longLatin, longCyrillic, L"q", longCyrillic, longLatin},
    };
    RowStore rows;
    ClearRows(rows, 5);
    Table expected;
    for (const auto& cells : table)
        Add(rows, expected, cells);
    ExpectAll(rows, expected);

    auto isOneByte = [](const std::wstring& text) {
        return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c <= 0xFF; });
    };
    size_t textBytes = 0;
    std::wstring buffer;
    for (size_t row = 0; row < table.size(); ++row) {
        for (size_t column = 0; column < 5; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            const std::wstring& cell = table[row][column];
            textBytes += cell.size() * (isOneByte(cell) ? 1 : 2);
            EXPECT_EQ((rows.cellEnds[row * 5 + column] & WideCell) == 0, isOneByte(cell));
            EXPECT_EQ(CellUnits(rows, row, column), cell.size());
            EXPECT_EQ(CellText(rows, row, column, buffer), cell);
            wchar_t cut[3] = {L'#', L'#', L'#'};
            const size_t copied = CopyCellText(rows, row, column, cut, 2);
            EXPECT_EQ(std::wstring(cut, copied), cell.substr(0, 2));
            EXPECT_EQ(cut[2], L'#') << "copied past the capacity";
        }
    }
    // Beside the text only the alignment of two-byte cells and rows: at most
    // a byte each.
    size_t used = 0;
    for (const TextBlock& block : rows.blocks)
        used += block.used;
    EXPECT_GE(used, textBytes);
    EXPECT_LE(used, textBytes + 6 * table.size());

    // The loader hands cells it knows to be of one byte a character straight
    // in: the same table built so must be the same store, cell end for cell
    // end (the byte that aligns a two-byte cell holds nothing).
    RowStore direct;
    ClearRows(direct, 5);
    for (const auto& cells : table) {
        for (const std::wstring& cell : cells) {
            if (isOneByte(cell))
                AppendOneByteCell(direct, std::string(cell.begin(), cell.end()));
            else
                AppendCell(direct, cell);
        }
        EndRow(direct);
    }
    ASSERT_EQ(direct.cellEnds.size(), rows.cellEnds.size());
    for (size_t cell = 0; cell < rows.cellEnds.size(); ++cell)
        EXPECT_EQ(direct.cellEnds[cell], rows.cellEnds[cell]) << "cell " << cell;
    ExpectAll(direct, expected);

    // A cell that changes its kind when replaced, both ways; its neighbours
    // stay as they were.
    const struct {
        size_t row, column;
        std::wstring text;
    } replacements[] = {
        {0, 0, L"\u0416a"},          // one byte a character to two
        {0, 1, L"b"},                // two to one
        {1, 2, L"\u00E9\u00E9\u00E9"},  // two to one, odd length before a one-byte cell
        {3, 1, L"\u0100"},           // one to two between two-byte cells
    };
    for (const auto& r : replacements) {
        ReplaceCell(rows, r.row, r.column, r.text);
        expected[r.row][r.column] = r.text;
        EXPECT_EQ((rows.cellEnds[r.row * 5 + r.column] & WideCell) == 0, isOneByte(r.text));
    }
    ExpectAll(rows, expected);
}

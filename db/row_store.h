// The loaded cells of one entry, held compactly.
//
// Half a million rows of several columns each are kept in memory as display
// strings. A separate string object per cell would cost a heap allocation and
// some fifty bytes of bookkeeping each; instead all texts of one entry live in
// a single UTF-16 arena and each cell is an offset and a length into it. Rows
// are stored row-major with a fixed number of cells each.
//
// Every reader (grid, sort, search, copy, write-back) sees a cell through
// CellText only; nothing else knows the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CellSpan {
    uint64_t offset : 44;  // UTF-16 units into the arena
    uint64_t length : 20;  // display strings are capped far below 2^20 units
};

struct RowStore {
    std::wstring arena;
    std::vector<CellSpan> cells;  // rowCount * columnCount, row-major
    size_t columnCount = 0;
    size_t rowCount = 0;
};

inline size_t RowCount(const RowStore& rows) { return rows.rowCount; }

inline std::wstring_view CellText(const RowStore& rows, size_t row, size_t column)
{
    const CellSpan& span = rows.cells[row * rows.columnCount + column];
    return {rows.arena.data() + span.offset, static_cast<size_t>(span.length)};
}

// Empties the store and gives its memory back.
void ClearRows(RowStore& rows, size_t columnCount);

// The loader renders each value straight onto the end of the arena; this
// makes what was appended since `start` the next cell of the row being built.
void AddCellFrom(RowStore& rows, size_t start);

void AppendCell(RowStore& rows, std::wstring_view text);

// Gives one stored cell a new text. The text is appended and the cell
// repointed; the old text stays unused until the next load.
void ReplaceCell(RowStore& rows, size_t row, size_t column, std::wstring_view text);

// Ends the row being built, which must hold columnCount cells by then.
inline void EndRow(RowStore& rows) { ++rows.rowCount; }

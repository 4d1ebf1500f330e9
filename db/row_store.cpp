#include "db/row_store.h"

namespace {

constexpr size_t MaxCellLength = (size_t{1} << 20) - 1;

CellSpan SpanFrom(RowStore& rows, size_t start)
{
    if (rows.arena.size() - start > MaxCellLength)
        rows.arena.resize(start + MaxCellLength);
    CellSpan span;
    span.offset = start;
    span.length = rows.arena.size() - start;
    return span;
}

}  // namespace

void ClearRows(RowStore& rows, size_t columnCount)
{
    // Swapping with empty containers gives the memory of a large entry back
    // at once instead of keeping its capacity around for the next one.
    std::wstring().swap(rows.arena);
    std::vector<CellSpan>().swap(rows.cells);
    rows.columnCount = columnCount;
    rows.rowCount = 0;
}

void AddCellFrom(RowStore& rows, size_t start)
{
    rows.cells.push_back(SpanFrom(rows, start));
}

void AppendCell(RowStore& rows, std::wstring_view text)
{
    const size_t start = rows.arena.size();
    rows.arena += text;
    AddCellFrom(rows, start);
}

void ReplaceCell(RowStore& rows, size_t row, size_t column, std::wstring_view text)
{
    const size_t start = rows.arena.size();
    rows.arena += text;
    rows.cells[row * rows.columnCount + column] = SpanFrom(rows, start);
}

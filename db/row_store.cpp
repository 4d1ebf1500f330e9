#include "db/row_store.h"

#include <cstdint>
#include <new>

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// 128 KB of text per block: large enough that the tail a block cannot use
// is small beside what it holds, small enough not to matter for an entry of
// a few rows.
constexpr size_t BlockUnits = size_t{1} << 16;

// A row longer than this that does not fit into the rest of the current
// block gets a block of its own, so that no block wastes more than this.
constexpr size_t OwnBlockUnits = BlockUnits / 32;

constexpr size_t NoBlock = static_cast<size_t>(-1);

}  // namespace

void* AllocatePages(size_t bytes)
{
    void* memory = VirtualAlloc(nullptr, std::max<size_t>(bytes, 1), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory)
        throw std::bad_alloc();
    // Where locking is refused, the writes fault the pages in as usual.
    if (VirtualLock(memory, bytes))
        VirtualUnlock(memory, bytes);
    return memory;
}

void FreePages(void* memory)
{
    if (memory)
        VirtualFree(memory, 0, MEM_RELEASE);
}

size_t rowStoreBlocksLeft = SIZE_MAX;

namespace {

size_t AddBlock(RowStore& rows, size_t units)
{
    if (rowStoreBlocksLeft == 0)
        throw std::bad_alloc();
    if (rowStoreBlocksLeft != SIZE_MAX)
        --rowStoreBlocksLeft;
    TextBlock block;
    block.text = MakePages<wchar_t>(std::max<size_t>(units, 1));
    block.size = units;
    rows.blocks.push_back(std::move(block));
    rows.blockBytes += std::max<size_t>(units, 1) * sizeof(wchar_t);
    return rows.blocks.size() - 1;
}

// Finds room for a row of `units` units without moving any text already held.
RowPlace PlaceRow(RowStore& rows, size_t units)
{
    const bool fits = rows.sharedBlock != NoBlock &&
                      rows.blocks[rows.sharedBlock].size - rows.blocks[rows.sharedBlock].used >= units;
    size_t index;
    if (fits) {
        index = rows.sharedBlock;
    } else if (units > OwnBlockUnits) {
        index = AddBlock(rows, units);
    } else {
        index = AddBlock(rows, BlockUnits);
        rows.sharedBlock = index;
    }
    TextBlock& block = rows.blocks[index];
    RowPlace place;
    place.block = static_cast<uint32_t>(index);
    place.offset = static_cast<uint32_t>(block.used);
    block.used += units;
    return place;
}

void CopyRowText(RowStore& rows, RowPlace place, size_t units)
{
    std::memcpy(rows.blocks[place.block].text.get() + place.offset, rows.rowText.get(), units * sizeof(wchar_t));
}

}  // namespace

void ClearRows(RowStore& rows, size_t columnCount)
{
    // Swapping with empty containers gives the memory of a large entry back
    // at once instead of keeping it around for the next one.
    std::vector<TextBlock>().swap(rows.blocks);
    rows.rowPlaces.clear();
    rows.cellEnds.clear();
    rows.rowText.reset();
    rows.rowTextSize = 0;
    rows.rowTextUsed = 0;
    rows.sharedBlock = NoBlock;
    rows.blockBytes = 0;
    rows.columnCount = columnCount;
    rows.rowCount = 0;
}

wchar_t* CellRoom(RowStore& rows, size_t units)
{
    const size_t needed = rows.rowTextUsed + units;
    if (needed > rows.rowTextSize) {
        // Only the row being built is copied; the buffer serves every row.
        const size_t size = std::max({needed, rows.rowTextSize * 2, size_t{1024}});
        auto text = std::make_unique_for_overwrite<wchar_t[]>(size);
        if (rows.rowTextUsed)
            std::memcpy(text.get(), rows.rowText.get(), rows.rowTextUsed * sizeof(wchar_t));
        rows.rowText = std::move(text);
        rows.rowTextSize = size;
    }
    return rows.rowText.get() + rows.rowTextUsed;
}

void EndCell(RowStore& rows, size_t units)
{
    rows.rowTextUsed += units;
    rows.cellEnds.push_back(static_cast<uint32_t>(rows.rowTextUsed));
}

void EndRow(RowStore& rows)
{
    const size_t units = rows.rowTextUsed;
    const RowPlace place = PlaceRow(rows, units);
    CopyRowText(rows, place, units);
    rows.rowPlaces.push_back(place);
    rows.rowTextUsed = 0;
    ++rows.rowCount;
}

void AbandonRow(RowStore& rows)
{
    rows.cellEnds.count = rows.rowCount * rows.columnCount;
    rows.rowTextUsed = 0;
}

void AppendCell(RowStore& rows, std::wstring_view text)
{
    std::copy(text.begin(), text.end(), CellRoom(rows, text.size()));
    EndCell(rows, text.size());
}

void ReplaceCell(RowStore& rows, size_t row, size_t column, std::wstring_view text)
{
    if (row >= rows.rowCount || column >= rows.columnCount)
        return;
    // The cells of a row lie side by side, so the whole row is written again
    // with the new text in its place. The row's old text is left where it is:
    // moving other rows' text to reuse it would cost more than it saves.
    std::vector<uint32_t> ends(rows.columnCount);
    rows.rowTextUsed = 0;
    for (size_t c = 0; c < rows.columnCount; ++c) {
        const std::wstring_view cell = c == column ? text : CellText(rows, row, c);
        std::copy(cell.begin(), cell.end(), CellRoom(rows, cell.size()));
        rows.rowTextUsed += cell.size();
        ends[c] = static_cast<uint32_t>(rows.rowTextUsed);
    }
    const size_t units = rows.rowTextUsed;
    const RowPlace place = PlaceRow(rows, units);
    CopyRowText(rows, place, units);
    rows.rowTextUsed = 0;
    rows.rowPlaces[row] = place;
    for (size_t c = 0; c < rows.columnCount; ++c)
        rows.cellEnds[row * rows.columnCount + c] = ends[c];
}

size_t HeldBytes(const RowStore& rows)
{
    // Kept as blocks are added: a load asks after every row.
    return rows.blockBytes + rows.blocks.capacity() * sizeof(TextBlock) + rows.rowTextSize * sizeof(wchar_t) +
           rows.rowPlaces.HeldBytes() + rows.cellEnds.HeldBytes();
}

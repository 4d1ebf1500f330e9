#include "db/row_store.h"

#include <cstdint>
#include <new>

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// The first block of text shared by rows; each next one is twice the last,
// up to a slab. The tail a block cannot use stays small beside what the
// blocks hold, and an entry of a few rows takes little.
constexpr size_t FirstBlockBytes = size_t{64} << 10;

// A row longer than this that does not fit into the rest of the current
// block gets a block of its own, so that no block wastes more than this.
constexpr size_t OwnBlockBytes = size_t{4} << 10;

// Pages are brought in this many bytes at a time, as the writing reaches
// them: the system locks no more than a process's smallest working set
// allows, and at the end of a read no more than a step per slab or block is
// in memory beyond what was written.
constexpr size_t LockStepBytes = size_t{64} << 10;

size_t Even(size_t bytes) { return (bytes + 1) & ~size_t{1}; }

uint8_t* RowBytes(RowStore& rows) { return reinterpret_cast<uint8_t*>(rows.rowText.get()); }

constexpr size_t NoBlock = static_cast<size_t>(-1);

}  // namespace

size_t storePagesHeld = 0;
size_t storePagesPeak = 0;

size_t WholePages(size_t bytes)
{
    static const size_t page = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<size_t>(info.dwPageSize ? info.dwPageSize : 4096);
    }();
    return (bytes + page - 1) / page * page;
}

void* AllocatePages(size_t bytes)
{
    void* memory = VirtualAlloc(nullptr, std::max<size_t>(bytes, 1), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory)
        throw std::bad_alloc();
    storePagesHeld += WholePages(std::max<size_t>(bytes, 1));
    storePagesPeak = std::max(storePagesPeak, storePagesHeld);
    return memory;
}

size_t BringInPages(void* memory, size_t from, size_t to, size_t size)
{
    if (to <= from)
        return from;
    // Whole steps from `from`, which is one step's multiple or the start.
    const size_t end = std::min(size, (to + LockStepBytes - 1) / LockStepBytes * LockStepBytes);
    auto* pages = static_cast<uint8_t*>(memory);
    for (size_t at = from; at < end; at += LockStepBytes) {
        const size_t step = std::min(LockStepBytes, end - at);
        // Where locking is refused, the writes fault the pages in as usual.
        if (!VirtualLock(pages + at, step))
            break;
        VirtualUnlock(pages + at, step);
    }
    return end;
}

size_t DecommitTail(PagesPtr<uint8_t>& pages, size_t from, size_t to)
{
    const size_t kept = std::min(to, WholePages(from));
    if (kept < to && !VirtualFree(pages.get() + kept, to - kept, MEM_DECOMMIT))
        return to;
    size_t& committed = pages.get_deleter().committed;
    const size_t left = std::min(committed, WholePages(kept));
    storePagesHeld -= committed - left;
    committed = left;
    return kept;
}

void FreePages(void* memory, size_t committed)
{
    if (!memory)
        return;
    storePagesHeld -= std::min(storePagesHeld, committed);
    VirtualFree(memory, 0, MEM_RELEASE);
}

size_t rowStoreBlocksLeft = SIZE_MAX;

namespace {

size_t AddBlock(RowStore& rows, size_t bytes)
{
    if (rowStoreBlocksLeft == 0)
        throw std::bad_alloc();
    if (rowStoreBlocksLeft != SIZE_MAX)
        --rowStoreBlocksLeft;
    TextBlock block;
    block.text = MakePages<uint8_t>(bytes);
    block.size = bytes;
    rows.blocks.push_back(std::move(block));
    // The system commits whole pages: a row of its own of a little more
    // than a page takes two.
    rows.blockBytes += WholePages(std::max<size_t>(bytes, 1));
    return rows.blocks.size() - 1;
}

bool FitsSharedBlock(const RowStore& rows, size_t bytes)
{
    return rows.sharedBlock != NoBlock &&
           rows.blocks[rows.sharedBlock].size - rows.blocks[rows.sharedBlock].used >= bytes;
}

// The block a row that does not fit the shared one takes: one of its own
// when it is long, else the next shared block.
size_t NewBlockBytes(const RowStore& rows, size_t bytes)
{
    if (bytes > OwnBlockBytes)
        return bytes;
    return NextSlabBytes(rows.sharedBlock == NoBlock ? 0 : rows.blocks[rows.sharedBlock].size, FirstBlockBytes);
}

// Finds room for a row of `bytes` bytes, at an even offset, without moving
// any text already held.
RowPlace PlaceRow(RowStore& rows, size_t bytes)
{
    size_t index;
    if (FitsSharedBlock(rows, bytes)) {
        index = rows.sharedBlock;
    } else {
        index = AddBlock(rows, NewBlockBytes(rows, bytes));
        if (bytes <= OwnBlockBytes)
            rows.sharedBlock = index;
    }
    TextBlock& block = rows.blocks[index];
    RowPlace place;
    place.block = static_cast<uint32_t>(index);
    place.offset = static_cast<uint32_t>(block.used);
    block.used = std::min(block.size, Even(block.used + bytes));
    if (block.used > block.in)
        block.in = BringInPages(block.text.get(), block.in, block.used, block.size);
    return place;
}

void CopyRowText(RowStore& rows, RowPlace place, size_t bytes)
{
    std::memcpy(rows.blocks[place.block].text.get() + place.offset, rows.rowText.get(), bytes);
}

// Makes room for `bytes` more bytes after the row's text and an alignment
// byte; only the row being built is copied, and the buffer serves every row.
void ReserveRowBytes(RowStore& rows, size_t bytes)
{
    const size_t size = RowBufferGrowth(rows, bytes);
    if (size == 0)
        return;
    auto text = std::make_unique_for_overwrite<wchar_t[]>(size / 2);
    if (rows.rowTextUsed)
        std::memcpy(text.get(), rows.rowText.get(), rows.rowTextUsed);
    rows.rowText = std::move(text);
    rows.rowTextSize = size;
}

// Ends the cell whose `units` UTF-16 units lie at the row's next even
// offset: at one byte each right after the row's text when they all fit one,
// else where they are.
void KeepCell(RowStore& rows, size_t units)
{
    uint8_t* bytes = RowBytes(rows);
    const size_t start = Even(rows.rowTextUsed);
    const auto* cell = reinterpret_cast<const wchar_t*>(bytes + start);
    const bool narrow = std::all_of(cell, cell + units, [](wchar_t c) { return c <= 0xFF; });
    if (narrow) {
        // Forward, and never ahead of the unit read: the byte written at
        // used + i lies before unit i's own bytes at start + 2 i.
        uint8_t* to = bytes + rows.rowTextUsed;
        for (size_t i = 0; i < units; ++i)
            to[i] = static_cast<uint8_t>(cell[i]);
        rows.rowTextUsed += units;
        rows.cellEnds.push_back(static_cast<uint32_t>(rows.rowTextUsed));
    } else {
        rows.rowTextUsed = start + units * sizeof(wchar_t);
        rows.cellEnds.push_back(static_cast<uint32_t>(rows.rowTextUsed) | WideCell);
    }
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

void TrimRows(RowStore& rows)
{
    rows.cellEnds.Trim();
    rows.rowPlaces.Trim();
    if (rows.sharedBlock >= rows.blocks.size())
        return;
    TextBlock& block = rows.blocks[rows.sharedBlock];
    const size_t kept = DecommitTail(block.text, block.used, block.size);
    rows.blockBytes -= WholePages(block.size) - WholePages(kept);
    block.size = kept;
    block.used = std::min(block.used, kept);
    block.in = std::min(block.in, kept);
}

wchar_t* CellRoom(RowStore& rows, size_t units)
{
    ReserveRowBytes(rows, units * sizeof(wchar_t));
    return rows.rowText.get() + Even(rows.rowTextUsed) / 2;
}

void EndCell(RowStore& rows, size_t units) { KeepCell(rows, units); }

void EndRow(RowStore& rows)
{
    const size_t bytes = rows.rowTextUsed;
    const RowPlace place = PlaceRow(rows, bytes);
    CopyRowText(rows, place, bytes);
    rows.rowPlaces.push_back(place);
    rows.rowTextUsed = 0;
    ++rows.rowCount;
}

size_t RowPlacementGrowth(const RowStore& rows)
{
    const size_t bytes = rows.rowTextUsed;
    const size_t block = FitsSharedBlock(rows, bytes) ? 0 : WholePages(std::max<size_t>(NewBlockBytes(rows, bytes), 1));
    return block + rows.rowPlaces.GrowthFor(1);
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

void AppendOneByteCell(RowStore& rows, std::string_view characters)
{
    ReserveRowBytes(rows, characters.size());
    if (!characters.empty())
        std::memcpy(RowBytes(rows) + rows.rowTextUsed, characters.data(), characters.size());
    rows.rowTextUsed += characters.size();
    rows.cellEnds.push_back(static_cast<uint32_t>(rows.rowTextUsed));
}

void ReplaceCell(RowStore& rows, size_t row, size_t column, std::wstring_view text)
{
    if (row >= rows.rowCount || column >= rows.columnCount)
        return;
    // The cells of a row lie side by side, so the whole row is written again
    // with the new text in its place. The row's old text is left where it is:
    // moving other rows' text to reuse it would cost more than it saves.
    // The new cell ends are gathered after the store's own and moved into
    // place once the row is.
    const size_t kept = rows.cellEnds.size();
    rows.rowTextUsed = 0;
    std::wstring buffer;
    for (size_t c = 0; c < rows.columnCount; ++c) {
        const std::wstring_view cell = c == column ? text : CellText(rows, row, c, buffer);
        std::copy(cell.begin(), cell.end(), CellRoom(rows, cell.size()));
        KeepCell(rows, cell.size());
    }
    const size_t bytes = rows.rowTextUsed;
    const RowPlace place = PlaceRow(rows, bytes);
    CopyRowText(rows, place, bytes);
    rows.rowTextUsed = 0;
    rows.rowPlaces[row] = place;
    for (size_t c = 0; c < rows.columnCount; ++c)
        rows.cellEnds[row * rows.columnCount + c] = rows.cellEnds[kept + c];
    rows.cellEnds.Truncate(kept);
}

size_t HeldBytes(const RowStore& rows)
{
    // Kept as blocks are added: a load asks after every row.
    return rows.blockBytes + rows.blocks.capacity() * sizeof(TextBlock) + rows.rowTextSize +
           rows.rowPlaces.HeldBytes() + rows.cellEnds.HeldBytes();
}

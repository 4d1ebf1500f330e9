// The loaded cells of one entry, held compactly.
//
// Half a million rows of several columns each are kept in memory as display
// strings. A string object per cell would cost a heap allocation and some
// fifty bytes of bookkeeping each. Instead the texts of one row lie side by
// side in a block of text, and each row records where its text starts; each
// cell records only where its text ends, counted from the row's start. That
// is four bytes per cell and eight per row beside the text.
//
// Most cells of real databases are ASCII or Latin-1. A cell whose characters
// are all at most U+00FF is kept at one byte per character; any other cell
// is kept in UTF-16, cell by cell, so that one cell of another script does
// not double its whole row. A cell's end carries which kind it is; a UTF-16
// cell starts at an even offset, one byte of padding after an odd-length
// one-byte cell, and every row starts at an even offset.
//
// Nothing ever moves. Text blocks have a fixed size and are only added, never
// grown or copied, and a row never straddles two blocks; a row too long to
// share a block gets one of its own, of exactly its size. The per-row and
// per-cell records live in fixed-size chunks for the same reason. A load thus
// never holds more than it keeps, and keeps no more than it fills, save the
// unused tail of a block.
//
// Every reader (grid, sort, search, copy, status line, write-back) sees a
// cell through the accessors below, as UTF-16; nothing else knows the layout.
// A reader that gains from one byte per character (the find) may ask for a
// cell's bytes where it is kept so, and must take a UTF-16 cell the usual way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// Memory of whole pages of its own. Fresh memory costs a page fault per page
// when first written, and where faults are dear (in a virtual machine, say)
// these cost a large entry as much as reading it; locking a range brings its
// pages in with one call, so the owner brings them in as its writing reaches
// them (BringInPages). The range is unlocked at once, and since unlocking
// acts on whole pages, only pages that hold nothing else may be locked: never
// the heap's, which the host's own allocations share. Throws std::bad_alloc
// when none is left.
void* AllocatePages(size_t bytes);
// `committed`: the bytes of it still committed, for the count below.
void FreePages(void* memory, size_t committed);
// The bytes the system commits for `bytes`: whole pages (none for none).
size_t WholePages(size_t bytes);
// Tests: the bytes of pages asked for here and not yet given back, and the
// most of them at any moment since a test last set storePagesPeak. The
// system's own figure cannot tell: under Wine it counts only pages written.
extern size_t storePagesHeld;
extern size_t storePagesPeak;
// Brings in the pages of [from, to) of memory `size` bytes long, from `from`,
// where the last call ended (0 at first), to `to` rounded up to a whole
// step. Returns where it ended: the next call's `from`.
size_t BringInPages(void* memory, size_t from, size_t to, size_t size);
// Frees pages, knowing how many of them are committed: a tail may have been
// given back.
struct PagesDeleter {
    size_t committed = 0;
    void operator()(void* memory) const { FreePages(memory, committed); }
};
template <typename T>
using PagesPtr = std::unique_ptr<T[], PagesDeleter>;

template <typename T>
PagesPtr<T> MakePages(size_t count)
{
    const size_t bytes = std::max<size_t>(count * sizeof(T), 1);
    return PagesPtr<T>(static_cast<T*>(AllocatePages(bytes)), PagesDeleter{WholePages(bytes)});
}

// Gives back the whole pages of [pages + from, pages + to) that lie past
// `from` rounded up to a page; returns how many bytes stay, from the start.
size_t DecommitTail(PagesPtr<uint8_t>& pages, size_t from, size_t to);

// Fresh pages are asked of the system in slabs that double from the size
// first needed up to this: a small entry takes little, and a large one asks
// a few dozen times instead of once per chunk or block. Each request costs a
// call into the system; under Wine it also flushed every processor's
// address cache, and 128 KB at a time took a fifth of a large load.
inline constexpr size_t MaxSlabBytes = size_t{1} << 20;

// The size of the slab after one of `last` bytes (none: 0), at least `least`.
inline size_t NextSlabBytes(size_t last, size_t least)
{
    return last ? std::max(std::min(last * 2, MaxSlabBytes), least) : least;
}

// An array that grows by whole chunks of 2^ChunkBits elements and never moves
// what it holds. The chunks are cut from slabs.
template <typename T, unsigned ChunkBits>
struct ChunkedArray {
    static constexpr size_t ChunkSize = size_t{1} << ChunkBits;
    static constexpr size_t ChunkBytes = ChunkSize * sizeof(T);
    std::vector<T*> chunks;
    std::vector<PagesPtr<uint8_t>> slabs;
    size_t slabBytes = 0;  // the last slab's size
    size_t slabUsed = 0;   // bytes of it given to chunks
    size_t slabIn = 0;     // bytes of it brought in
    size_t slabTotal = 0;  // bytes of all slabs
    size_t count = 0;

    ChunkedArray() = default;
    // What is moved out takes its sizes along: the array left behind is
    // empty, and takes new elements into slabs of its own.
    ChunkedArray(ChunkedArray&& other) noexcept { Swap(other); }
    ChunkedArray& operator=(ChunkedArray&& other) noexcept
    {
        ChunkedArray taken(std::move(other));
        Swap(taken);
        return *this;
    }

    T& operator[](size_t i) { return chunks[i >> ChunkBits][i & (ChunkSize - 1)]; }
    const T& operator[](size_t i) const { return chunks[i >> ChunkBits][i & (ChunkSize - 1)]; }
    void push_back(T value)
    {
        if ((count & (ChunkSize - 1)) == 0 && (count >> ChunkBits) == chunks.size())
            AddChunk();
        (*this)[count++] = value;
    }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Forgets the elements from `n` on; their chunks stay for reuse.
    void Truncate(size_t n) { count = std::min(count, n); }
    void clear()
    {
        std::vector<T*>().swap(chunks);
        std::vector<PagesPtr<uint8_t>>().swap(slabs);
        slabBytes = slabUsed = slabIn = slabTotal = count = 0;
    }
    size_t HeldBytes() const
    {
        return slabTotal + chunks.capacity() * sizeof(T*) + slabs.capacity() * sizeof(slabs[0]);
    }
    // The bytes of the fresh slabs that adding `n` elements would take, so
    // that a load can count them before they are taken.
    size_t GrowthFor(size_t n) const
    {
        const size_t chunksNeeded = (count + n + ChunkSize - 1) >> ChunkBits;
        if (chunksNeeded <= chunks.size())
            return 0;
        size_t missing = chunksNeeded - chunks.size();
        const size_t room = slabs.empty() ? 0 : (slabBytes - slabUsed) / ChunkBytes;
        if (missing <= room)
            return 0;
        missing -= room;
        size_t grown = 0;
        for (size_t last = slabs.empty() ? 0 : slabBytes; missing > 0;) {
            last = NextSlabBytes(last, ChunkBytes);
            grown += last;
            missing -= std::min(missing, last / ChunkBytes);
        }
        return grown;
    }
    // Gives back the part of the last slab that no chunk took. Once an entry
    // is read, only an edit adds to it, and a chunk it needs comes from a
    // slab of its own.
    void Trim()
    {
        if (slabs.empty())
            return;
        const size_t kept = DecommitTail(slabs.back(), slabUsed, slabBytes);
        slabTotal -= slabBytes - kept;
        slabBytes = kept;
        slabIn = std::min(slabIn, kept);
    }

private:
    void Swap(ChunkedArray& other) noexcept
    {
        chunks.swap(other.chunks);
        slabs.swap(other.slabs);
        std::swap(slabBytes, other.slabBytes);
        std::swap(slabUsed, other.slabUsed);
        std::swap(slabIn, other.slabIn);
        std::swap(slabTotal, other.slabTotal);
        std::swap(count, other.count);
    }

    void AddChunk()
    {
        if (slabs.empty() || slabBytes - slabUsed < ChunkBytes) {
            const size_t bytes = NextSlabBytes(slabs.empty() ? 0 : slabBytes, ChunkBytes);
            slabs.push_back(MakePages<uint8_t>(bytes));
            slabBytes = bytes;
            slabUsed = slabIn = 0;
            slabTotal += bytes;
        }
        chunks.push_back(reinterpret_cast<T*>(slabs.back().get() + slabUsed));
        slabUsed += ChunkBytes;
        if (slabUsed > slabIn)
            slabIn = BringInPages(slabs.back().get(), slabIn, slabUsed, slabBytes);
    }
};

// The rowids of a table's loaded rows, parallel to its RowStore. Chunked like
// the store's own records: a vector doubling to half a million rowids would
// touch twice their memory and copy them several times over.
using RowIdArray = ChunkedArray<int64_t, 11>;

struct TextBlock {
    PagesPtr<uint8_t> text;
    size_t size = 0;  // bytes the block holds
    size_t used = 0;  // bytes filled, from the start
    size_t in = 0;    // bytes brought in, from the start
};

// Where one row's text starts.
struct RowPlace {
    uint32_t block = 0;
    uint32_t offset = 0;  // in bytes, within the block; even
};

// A cell end with this bit set ends a UTF-16 cell; without it, a cell of one
// byte per character.
inline constexpr uint32_t WideCell = 0x80000000u;

struct RowStore {
    size_t columnCount = 0;
    size_t rowCount = 0;  // complete rows; CellText reads only these
    std::vector<TextBlock> blocks;
    ChunkedArray<RowPlace, 11> rowPlaces;  // one per row
    ChunkedArray<uint32_t, 12> cellEnds;   // one per cell, row-major: end of its text after the row's start, in bytes

    // The row being built: its text is gathered here, in the store's own
    // layout, and placed in a block once its length is known.
    std::unique_ptr<wchar_t[]> rowText;  // wchar_t, so that UTF-16 cells are aligned
    size_t rowTextSize = 0;              // bytes
    size_t rowTextUsed = 0;              // bytes
    size_t sharedBlock = static_cast<size_t>(-1);  // the block rows are added to; none at first
    size_t blockBytes = 0;  // the blocks' memory, whether filled or not

    RowStore() = default;
    // The rows moved out take everything that describes them along: the
    // store left behind is empty, of the same columns, and takes new rows
    // into blocks of its own.
    RowStore(RowStore&& other) noexcept
        : columnCount(other.columnCount),
          rowCount(std::exchange(other.rowCount, 0)),
          blocks(std::move(other.blocks)),
          rowPlaces(std::move(other.rowPlaces)),
          cellEnds(std::move(other.cellEnds)),
          rowText(std::move(other.rowText)),
          rowTextSize(std::exchange(other.rowTextSize, 0)),
          rowTextUsed(std::exchange(other.rowTextUsed, 0)),
          sharedBlock(std::exchange(other.sharedBlock, static_cast<size_t>(-1))),
          blockBytes(std::exchange(other.blockBytes, 0))
    {
        other.blocks.clear();
    }
    RowStore& operator=(RowStore&& other) noexcept
    {
        // What this store held goes when `taken` does.
        RowStore taken(std::move(other));
        std::swap(columnCount, taken.columnCount);
        std::swap(rowCount, taken.rowCount);
        blocks.swap(taken.blocks);
        std::swap(rowPlaces, taken.rowPlaces);
        std::swap(cellEnds, taken.cellEnds);
        rowText.swap(taken.rowText);
        std::swap(rowTextSize, taken.rowTextSize);
        std::swap(rowTextUsed, taken.rowTextUsed);
        std::swap(sharedBlock, taken.sharedBlock);
        std::swap(blockBytes, taken.blockBytes);
        return *this;
    }
};

// Tests run the store out of memory after this many more text blocks.
extern size_t rowStoreBlocksLeft;

inline size_t RowCount(const RowStore& rows) { return rows.rowCount; }

namespace row_store_detail {

struct CellSpan {
    const uint8_t* bytes;
    size_t length;  // in characters
    bool wide;
};

inline CellSpan Span(const RowStore& rows, size_t row, size_t column)
{
    const size_t cell = row * rows.columnCount + column;
    size_t begin = column ? (rows.cellEnds[cell - 1] & ~WideCell) : 0;
    const uint32_t end = rows.cellEnds[cell];
    const bool wide = (end & WideCell) != 0;
    if (wide)
        begin = (begin + 1) & ~size_t{1};
    const RowPlace place = rows.rowPlaces[row];
    const size_t bytes = (end & ~WideCell) - begin;
    return {rows.blocks[place.block].text.get() + place.offset + begin, wide ? bytes / 2 : bytes, wide};
}

// The first `length` units of the cell, as UTF-16.
inline void Widen(const CellSpan& span, size_t length, wchar_t* out)
{
    if (span.wide)
        std::copy_n(reinterpret_cast<const wchar_t*>(span.bytes), length, out);
    else
        std::copy_n(span.bytes, length, out);
}

}  // namespace row_store_detail

// One cell's display text as UTF-16. A UTF-16 cell is seen where it lies; a
// cell of one byte per character is widened into `buffer`, the caller's, and
// the view points there: it holds until the buffer is used again.
inline std::wstring_view CellText(const RowStore& rows, size_t row, size_t column, std::wstring& buffer)
{
    const row_store_detail::CellSpan span = row_store_detail::Span(rows, row, column);
    if (span.wide)
        return {reinterpret_cast<const wchar_t*>(span.bytes), span.length};
    buffer.resize(span.length);
    row_store_detail::Widen(span, span.length, buffer.data());
    return buffer;
}

// The same text copied into the caller's fixed buffer, at most `capacity`
// units of it; returns how many were copied.
inline size_t CopyCellText(const RowStore& rows, size_t row, size_t column, wchar_t* out, size_t capacity)
{
    const row_store_detail::CellSpan span = row_store_detail::Span(rows, row, column);
    const size_t length = std::min(span.length, capacity);
    row_store_detail::Widen(span, length, out);
    return length;
}

// The same text added to the end of `out`: no allocation once `out` has
// grown, when a caller reuses it row after row.
inline void AppendCellText(const RowStore& rows, size_t row, size_t column, std::wstring& out)
{
    // Widened in place: appending a range of bytes would build a
    // temporary string first.
    const row_store_detail::CellSpan span = row_store_detail::Span(rows, row, column);
    const size_t start = out.size();
    out.resize(start + span.length);
    row_store_detail::Widen(span, span.length, out.data() + start);
}

// A cell kept at one byte per character: its bytes, each a character's value
// (U+0000..U+00FF). False for a UTF-16 cell, and `text` is left as it was.
inline bool OneByteCellText(const RowStore& rows, size_t row, size_t column, std::string_view& text)
{
    const row_store_detail::CellSpan span = row_store_detail::Span(rows, row, column);
    if (span.wide)
        return false;
    text = {reinterpret_cast<const char*>(span.bytes), span.length};
    return true;
}

// The length of a cell's text in UTF-16 units, without reading it.
inline size_t CellUnits(const RowStore& rows, size_t row, size_t column)
{
    return row_store_detail::Span(rows, row, column).length;
}

// A copy of one cell's text, for readers of a single cell.
inline std::wstring CellString(const RowStore& rows, size_t row, size_t column)
{
    std::wstring buffer;
    return std::wstring(CellText(rows, row, column, buffer));
}

// Empties the store and gives its memory back.
void ClearRows(RowStore& rows, size_t columnCount);

// Gives back what the store's last blocks and slabs hold unfilled, once its
// rows are read; rows added later (an edit's) find room anew.
void TrimRows(RowStore& rows);

// Building a row, one cell after the other: CellRoom gives room for at most
// `units` UTF-16 units at the end of the row being built, EndCell says how
// many of them the cell took (and keeps them at one byte each when it can),
// and EndRow places the row, which must hold columnCount cells by then.
// Until EndRow the row is not part of the store.
wchar_t* CellRoom(RowStore& rows, size_t units);
void EndCell(RowStore& rows, size_t units);
void EndRow(RowStore& rows);
// The bytes the row being built will take once placed.
inline size_t BuiltRowBytes(const RowStore& rows) { return rows.rowTextUsed; }

// What building and placing a row may take of fresh memory, for a load to
// count before it is taken: the row buffer's new size when `bytes` more of
// the row being built outgrow it (0: it has room), and the fresh block and
// slab that placing the built row would take.
inline size_t RowBufferGrowth(const RowStore& rows, size_t bytes)
{
    const size_t needed = ((rows.rowTextUsed + 1) & ~size_t{1}) + bytes;
    if (needed <= rows.rowTextSize)
        return 0;
    return (std::max({needed, rows.rowTextSize * 2, size_t{2048}}) + 1) & ~size_t{1};
}
size_t RowPlacementGrowth(const RowStore& rows);
// Drops the cells of a row that will not be finished.
void AbandonRow(RowStore& rows);

void AppendCell(RowStore& rows, std::wstring_view text);
// A cell whose characters are all at most U+00FF, given at one byte each:
// kept as they are, with nothing to widen or to look through.
void AppendOneByteCell(RowStore& rows, std::string_view characters);

// Replaces one cell's display text. The row is written anew with the new text
// and repointed; its old text stays unused in its block.
void ReplaceCell(RowStore& rows, size_t row, size_t column, std::wstring_view text);

// The memory the store holds, in bytes: its blocks, whether filled or not,
// and its records.
size_t HeldBytes(const RowStore& rows);

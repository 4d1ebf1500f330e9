#include "ui/key_order.h"

#include <algorithm>
#include <utility>

#include "db/catalogue.h"
#include "ui/load_watch.h"
#include "ui/order.h"
#include "viewer/instance.h"

namespace {

struct Selection {
    size_t most;
    bool ascending;
};

// Keeps the first `most` keys in order. The sort is stable and the keys came
// in rowid order, or after keys kept earlier and with greater rowids than
// theirs: equal keys stay in rowid order, as equal cells stay in load order
// when the viewer sorts in memory.
void KeepFirst(KeyRead& read, const Selection& selection)
{
    std::vector<int32_t> order;
    SortRows(read.keys, 0, selection.ascending, order);
    if (order.size() > selection.most)
        order.resize(selection.most);
    RowStore keys;
    ClearRows(keys, 1);
    RowIdArray rowIds;
    std::wstring buffer;
    for (const int32_t row : order) {
        AppendCell(keys, CellText(read.keys, static_cast<size_t>(row), 0, buffer));
        EndRow(keys);
        rowIds.push_back(read.rowIds[static_cast<size_t>(row)]);
    }
    read.keys = std::move(keys);
    read.rowIds = std::move(rowIds);
}

void Compact(void* context, KeyRead& read) { KeepFirst(read, *static_cast<const Selection*>(context)); }

// The rank of each row kept, found by its rowid or place, and the rows of a
// prefix of ranks that all came: a row that did not fit under the memory
// limit cuts the order there, so that the rows shown are the first in order.
size_t PlaceRows(const LoadedEntry& loaded, bool byPlace, const std::vector<std::pair<int64_t, int32_t>>& ranks,
                 std::vector<int32_t>& displayOrder)
{
    displayOrder.assign(ranks.size(), -1);
    for (size_t row = 0; row < RowCount(loaded.rows); ++row) {
        const int64_t rowid = byPlace ? loaded.places[row] : loaded.rowIds[row];
        const auto at = std::lower_bound(ranks.begin(), ranks.end(), std::pair{rowid, INT32_MIN});
        if (at != ranks.end() && at->first == rowid)
            displayOrder[static_cast<size_t>(at->second)] = static_cast<int32_t>(row);
    }
    const auto missing = std::find(displayOrder.begin(), displayOrder.end(), -1);
    displayOrder.erase(missing, displayOrder.end());
    return displayOrder.size();
}

}  // namespace

KeyOrderEnd ReadInKeyOrder(ViewerInstance& viewer, const CatalogueEntry& entry, RowOrder order, size_t most,
                           LoadedEntry& loaded, std::vector<int32_t>& displayOrder, std::wstring& reason)
{
    if (most == 0 || entry.tableName.empty())
        return KeyOrderEnd::NoRowIds;
    const ReadSnapshot snapshot(viewer.readDb);
    KeyRead read;
    Selection selection{most, order.ascending};
    // Twice the keys kept between compactions: each costs a sort of what is
    // held, so that a long table sorts in a few passes while the keys held
    // stay within twice those kept.
    KeyCompaction compaction;
    compaction.at = most > SIZE_MAX / 2 ? SIZE_MAX : 2 * most;
    compaction.compact = Compact;
    compaction.context = &selection;

    LoadLook keysLook = StartLoadLook(viewer, loaded, 1);
    keysLook.showsRows = false;
    keysLook.sorting = true;
    switch (ReadKeys(viewer.readDb, entry, order.column, read, compaction, WatchOf(keysLook), reason)) {
    case KeysEnd::NoRowIds:
        return KeyOrderEnd::NoRowIds;
    case KeysEnd::Stopped:
        loaded.columnNames = std::move(read.columnNames);
        loaded.end = LoadEnd::Stopped;
        return KeyOrderEnd::Stopped;
    case KeysEnd::TooLarge:
        reason = L"too large to sort by the database";
        return KeyOrderEnd::CannotSort;
    case KeysEnd::Failed:
        return KeyOrderEnd::CannotSort;
    case KeysEnd::Complete:
        break;
    }
    const size_t keysRead = read.read;
    const bool byPlace = read.byPlace;
    std::vector<std::pair<int64_t, int32_t>> ranks;
    std::vector<int64_t> keep;
    try {
        KeepFirst(read, selection);
        const size_t kept = RowCount(read.keys);
        ranks.reserve(kept);
        for (size_t rank = 0; rank < kept; ++rank)
            ranks.emplace_back(read.rowIds[rank], static_cast<int32_t>(rank));
    } catch (const std::bad_alloc&) {
        reason = L"too large to sort by the database";
        return KeyOrderEnd::CannotSort;
    }
    read = KeyRead{};  // the keys' memory goes before the rows take theirs
    std::sort(ranks.begin(), ranks.end());
    keep.reserve(ranks.size());
    for (const auto& [rowid, rank] : ranks)
        keep.push_back(rowid);

    LoadLook rowsLook = StartLoadLook(viewer, loaded, 1);
    rowsLook.showsRows = false;
    ReadEntry(viewer.readDb, entry, loaded, WatchOf(rowsLook), {}, RowChoice{&keep, byPlace});
    if (loaded.end == LoadEnd::Stopped) {
        ClearRows(loaded.rows, loaded.columnNames.size());
        loaded.rowIds.clear();
        return KeyOrderEnd::Stopped;
    }
    if (loaded.end == LoadEnd::Failed) {
        reason = loaded.error;
        return KeyOrderEnd::CannotSort;
    }
    const size_t placed = PlaceRows(loaded, byPlace, ranks, displayOrder);
    // A cut of the rows read, by the memory limit, stays one; else the
    // entry is cut where the keys were.
    if (loaded.end == LoadEnd::MemoryLimitHit || placed < ranks.size())
        loaded.end = LoadEnd::MemoryLimitHit;
    else if (keysRead > placed)
        loaded.end = most < LoadRowLimit() ? LoadEnd::MemoryLimitHit : LoadEnd::LimitHit;
    else
        loaded.end = LoadEnd::Complete;
    return KeyOrderEnd::Sorted;
}

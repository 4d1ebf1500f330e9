// Reading one catalogue entry into memory: its columns, every cell as a
// display string, and the rowids of a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/row_store.h"

struct sqlite3;
struct CatalogueEntry;

// The most rows kept for one entry; the rest are reported, not read.
inline constexpr size_t MaxLoadedRows = 500000;

// The row limit a load keeps to: MaxLoadedRows, unless a test set a smaller
// one in loadRowLimit (0 means MaxLoadedRows).
size_t LoadRowLimit();
extern size_t loadRowLimit;

// The order a load asks the database for. By a data column (counted from 0
// over the entry's columns, the rowid excluded), ties going by rowid where
// the rows have one; or, with column -1, the order of the entry's own query.
struct RowOrder {
    int32_t column = -1;
    bool ascending = true;
};

enum class LoadEnd {
    Complete,  // every row the query yields
    LimitHit,  // the row limit of more
    Stopped,   // the watch asked to stop; more rows may exist
    MemoryLimitHit,  // the rows kept reached LoadMemoryLimit(); more rows may exist
    Failed,    // SQLite reported an error; error says which
};

struct LoadedEntry {
    std::vector<std::wstring> columnNames;  // data columns, the rowid excluded
    RowStore rows;                          // load order
    bool hasRowIds = false;                 // the table's rowid query was used
    RowIdArray rowIds;                      // parallel to rows when hasRowIds
    LoadEnd end = LoadEnd::Complete;
    std::wstring error;
    int failureCode = 0;  // SQLite's code (FailureCode) when end is Failed
};

// Asked now and then while a read runs: between rows, and from inside SQLite
// every few thousand virtual-machine instructions, so also while a single
// step takes long. rowsRead counts the rows stored so far. Answering true
// stops the read; the rows read so far stay.
struct LoadWatch {
    bool (*look)(void* context, size_t rowsRead) = nullptr;
    void* context = nullptr;
};

// The most memory the rows of one entry may take: 2 GiB, or an eighth of the
// machine's physical memory where that is less. A view of a few kilobytes
// can yield rows of any size, so the row limit alone bounds nothing.
size_t LoadMemoryLimit();
// Tests set a smaller limit here; 0 means the machine's own.
extern size_t loadMemoryLimitBytes;

// Reads the entry on db (the read-only connection) into an empty `loaded`,
// in the given order. Never throws: running out of memory ends the read like
// an error.
void ReadEntry(sqlite3* db, const CatalogueEntry& entry, LoadedEntry& loaded, const LoadWatch& watch,
               RowOrder order = {});

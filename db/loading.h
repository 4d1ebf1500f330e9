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
    std::vector<int64_t> places;            // parallel to rows when chosen by place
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

// The rows a read keeps, the others passed over: all when `ids` is null,
// else those whose rowids it holds (ascending), or with `byPlace`, those of
// a table without usable rowids whose places in the table's own order it
// holds (0 for the first).
struct RowChoice {
    const std::vector<int64_t>* ids = nullptr;
    bool byPlace = false;
};

// Reads the entry on db (the read-only connection) into an empty `loaded`,
// in the given order, keeping the rows chosen. Never throws: running out of
// memory ends the read like an error.
void ReadEntry(sqlite3* db, const CatalogueEntry& entry, LoadedEntry& loaded, const LoadWatch& watch,
               RowOrder order = {}, const RowChoice& choice = {});

// The keys of a sort the viewer makes itself: one column's display texts of
// a table, exactly as a load shows them, with their rowids, in rowid order.
struct KeyRead {
    std::vector<std::wstring> columnNames;  // the table's data columns
    RowStore keys;                          // one column
    RowIdArray rowIds;                      // or their places, when byPlace
    bool byPlace = false;
    size_t read = 0;  // keys read in all, also those compaction dropped
};

// Called whenever `at` keys are held: it keeps those that may still be
// among the first, in an order whose ties stay in rowid order, so that the
// keys a read holds stay bounded however long the table.
struct KeyCompaction {
    size_t at = SIZE_MAX;
    void (*compact)(void* context, KeyRead& read) = nullptr;
    void* context = nullptr;
};

enum class KeysEnd {
    Complete,
    NoRowIds,  // not a table: nothing was read
    Stopped,   // the watch asked to stop
    TooLarge,  // the keys would pass the memory limit
    Failed,    // SQLite's error: error says it
};

// Reads the keys of data column `column` (counted as RowOrder counts) of
// the table `entry`, named by their rowids or, where the table has none to
// read, by their places in its order. The keys count against the memory
// limit as rows do.
KeysEnd ReadKeys(sqlite3* db, const CatalogueEntry& entry, int column, KeyRead& read, const KeyCompaction& compaction,
                 const LoadWatch& watch, std::wstring& error);

// One read transaction over several statements, so that they see the same
// file: a read of keys and the read of the rows they chose, say.
struct ReadSnapshot {
    sqlite3* db;
    bool began = false;
    explicit ReadSnapshot(sqlite3* db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
};

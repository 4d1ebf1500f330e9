// The first rows of a table cut at a limit, in the order of one of its
// columns exactly as the viewer sorts rows in memory. A table without
// rowids to read names its rows by their places in its own order.
//
// SQLite's ORDER BY cannot give that order (it ranks NULL, numbers, text
// and BLOBs apart before any collation is asked), and with a LIMIT it keeps
// whole records in a temporary b-tree: slow, and as large on disk as the
// table. Instead the viewer reads the column's display texts with their
// rowids, keeps the first of them by its own comparison, and then reads
// those rows in a second scan, both in rowid order, in one read transaction.
// Neither scan sorts in SQLite, so neither writes a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/loading.h"

struct ViewerInstance;
struct CatalogueEntry;

enum class KeyOrderEnd {
    Sorted,      // loaded holds the rows, displayOrder their order
    NoRowIds,    // not a table: nothing was read
    Stopped,     // Esc, or the viewer closed; loaded holds no rows
    CannotSort,  // reason says why: too large, or SQLite's error
};

// Reads at most `most` rows of the table `entry` in `order` into `loaded`
// (in rowid order) and their display order into `displayOrder`, the viewer's
// status line counting keys and rows as it goes.
KeyOrderEnd ReadInKeyOrder(ViewerInstance& viewer, const CatalogueEntry& entry, RowOrder order, size_t most,
                           LoadedEntry& loaded, std::vector<int32_t>& displayOrder, std::wstring& reason);

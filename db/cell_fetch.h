// One cell read again from the file, in full, by its row's rowid.
//
// The grid holds display strings, which may be shortened. Copying one cell
// and the cell dialog want the whole value, so they read it again over the
// read-only connection; nothing is cached.
#pragma once

#include <cstdint>
#include <string>

#include "db/sqlite_api.h"

struct CatalogueEntry;
struct sqlite3;

struct CellDetail {
    int32_t type = SqliteNull;  // SQLite's storage class of the value
    bool isBinary = false;      // a BLOB shown in hexadecimal: empty, or control bytes near its start
    std::wstring fullText;      // the whole value as text; empty for NULL and binary BLOBs
    std::wstring displayText;   // exactly what the grid shows for the value
    // fullText holds the value unchanged: it has no U+0000 and every byte
    // decoded. Only such a text can be edited and written back without
    // cutting or replacing what the user did not touch.
    bool exact = false;
};

// Reads column `columnName` of the entry's table for `rowId` over db. False
// when the entry is no table, the row is gone or the statement fails;
// `detail` is then untouched.
bool FetchCell(sqlite3* db, const CatalogueEntry& entry, int64_t rowId, const std::wstring& columnName,
               CellDetail& detail);

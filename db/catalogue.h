// The list of things the user can open: tables, then views, then the raw
// schema table.
#pragma once

#include <string>

#include <vector>

struct sqlite3;

struct CatalogueEntry {
    std::wstring label;      // drop-down text: "[table] name", "[view] name", ...
    std::string plainQuery;  // UTF-8
    std::string rowidQuery;  // UTF-8; empty unless the entry is a table
    std::string tableName;   // UTF-8, unquoted; empty unless the entry is a table
    // A query the user ran ("[query] ..."): read on the viewer's query
    // connection, never written. `wrappable` when the database may sort its
    // rows by wrapping it (not a PRAGMA or an EXPLAIN).
    bool query = false;
    bool wrappable = true;
};

// The entries of the file open on db: its tables, then its views, then the
// schema entry, which is there even when nothing else can be read. failure,
// when given, receives SQLite's code (FailureCode) for a catalogue that could
// not be read whole, else SqliteOk.
std::vector<CatalogueEntry> ReadCatalogue(sqlite3* db, int* failure = nullptr);

// What a table's declaration says about writing into it: whether its
// constraints resolve a conflict by deleting rows, and whether it is one of
// the tables a virtual-table module keeps for itself.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

// The CREATE statement declares a REPLACE conflict clause somewhere (a key or
// a UNIQUE, NOT NULL or CHECK constraint): SQLite would answer a clash by
// deleting the other row.
bool DeclaresReplaceConflict(std::string_view createSql);

// The table's CREATE statement in the main schema; empty when it is not there.
std::string TableSql(sqlite3* db, const std::string& table);

// The module named by a CREATE VIRTUAL TABLE statement, lower case; empty
// for any other statement.
std::string VirtualTableModule(std::string_view createSql);

// A shadow table of a full-text or R*Tree index in the main schema: writing
// into it corrupts the index behind SQLite's back.
bool IsShadowTable(sqlite3* db, const std::string& table);

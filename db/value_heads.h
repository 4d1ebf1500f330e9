// A table's large values read only as far as the grid shows them.
//
// A plain "SELECT rowid, *" makes SQLite read every value whole, overflow
// pages and all, though the grid keeps at most the first 3000 bytes of a
// value and a BLOB's size. For a table whose first rows hold values of many
// pages, the load instead asks for those columns' values only when they are
// small, and for the storage class of the others, which SQLite tells from the
// record's header without reading the value; their heads are then read with
// the incremental reader, on the load's own connection while its statement
// runs, so from the same snapshot. Every other column is read as before, so
// a table of small values costs nothing more than the plan.
//
// A column that comes after a large value in the record still makes SQLite
// walk that value's chain of overflow pages to find its own bytes (unless the
// file keeps pointer maps): the read is whole only where large values come
// last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/render.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

// The SQL function that gives a value's size in bytes without reading it
// (SQLite 3.43 and later). Tests name a function no engine has, to take the
// way older engines go.
extern const char* byteLengthFunction;

// One data column of the read.
struct HeadColumn {
    int value = 0;   // the statement's column of its value; null there when held back
    int type = -1;   // the statement's column of typeof(), or -1: read as before
    std::string name;
    sqlite3_blob* blob = nullptr;  // opened at the column's first large value
    std::string head;
    sqlite3_stmt* whole = nullptr;  // the value by rowid, when the reader fails
};

struct HeadedRead {
    sqlite3* db = nullptr;
    std::string table;
    std::string sql;  // the load's statement: rowid first, as the rowid query
    std::vector<HeadColumn> columns;
    HeadedRead() = default;
    ~HeadedRead();
    HeadedRead(const HeadedRead&) = delete;
    HeadedRead& operator=(const HeadedRead&) = delete;
};

// Plans the read of `table`, whose rowid query yields `dataColumns` columns
// after the rowid, on db. False when it does not pay (no column of large
// values among the first rows) or cannot be made (a view or virtual table,
// a file not in UTF-8, generated columns, an engine without the incremental
// reader): the rowid query is then read as it is.
bool PlanHeadedRead(sqlite3* db, const std::string& table, int dataColumns, HeadedRead& plan);

// The value of data column `column` on the statement's current row, whose
// rowid is rowId. False when a held-back value could be read neither by the
// incremental reader nor by its rowid; SQLite's message then tells why.
bool ReadHeadedValue(HeadedRead& plan, sqlite3_stmt* statement, int64_t rowId, size_t column, ColumnValue& value);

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
// A column whose first large value comes later is read whole up to that
// value; the read then goes on by heads from the next rowid, on a statement
// prepared and stepped while the old one still holds the snapshot. That
// needs the running statement to go by rowid, which a scan of the table's
// own b-tree does and a scan of an index holding every column does not:
// such a table keeps reading its later large values whole.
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
#include "db/statement.h"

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
    int type = -1;   // the statement's column of typeof(), or -1: read as it comes
    bool met = false;  // a value read whole was large: held back once the read goes on
    std::string name;
    sqlite3_blob* blob = nullptr;  // opened at the column's first large value
    std::string head;
    sqlite3_stmt* whole = nullptr;  // the value by rowid, when the reader fails
};

struct HeadedRead {
    sqlite3* db = nullptr;
    std::string table;
    // The statement the read runs: rowid first, as the rowid query, then
    // one column per data column, and a typeof() beside each held back.
    std::string sql;
    bool byteLength = false;    // the engine has byteLengthFunction
    bool metLarge = false;      // a column read whole met a large value
    bool resumable = true;      // false once the read cannot go on by rowid
    std::vector<HeadColumn> columns;
    HeadedRead() = default;
    ~HeadedRead();
    HeadedRead(const HeadedRead&) = delete;
    HeadedRead& operator=(const HeadedRead&) = delete;
};

// Plans the read of `table`, whose rowid query `rowidQuery` yields
// `dataColumns` columns after the rowid, on db. False when the table cannot
// be read by heads (a view or virtual table, a file not in UTF-8, generated
// columns, an engine without the incremental reader): its rowid query is
// then read as it is. True otherwise, with sql the statement to read: one
// that holds back the columns of which one of the first rows holds a large
// value, or the rowid query itself when none does.
bool PlanHeadedRead(sqlite3* db, const std::string& table, const std::string& rowidQuery, int dataColumns,
                    HeadedRead& plan);

// Whether the plan's statement holds a column back.
bool HoldsBack(const HeadedRead& plan);

// The same for a read of one column of `table`, its rowid first, by the
// statement `sql`, which goes by rowid: the read by which a sort gathers
// its keys.
bool PlanHeadedColumn(sqlite3* db, const std::string& table, const std::string& column, const std::string& sql,
                      HeadedRead& plan);

// The value of data column `column` on the statement's current row, whose
// rowid is rowId. False when a held-back value could be read neither by the
// incremental reader nor by its rowid; SQLite's message then tells why.
bool ReadHeadedValue(HeadedRead& plan, sqlite3_stmt* statement, int64_t rowId, size_t column, ColumnValue& value);

// For a row the read passes over: the step read its values all the same, so
// a large one among them still tells which column to hold back.
void NoteLargeValues(HeadedRead& plan, sqlite3_stmt* statement);

// Asked after a row is stored, when metLarge: prepares into `next` the
// statement that reads on after rowId, the columns that met a large value
// held back too. False, leaving the read as it is, when the running
// statement does not go by rowid or the new one does not prepare. The
// caller steps `next` before it finalizes the old statement, so that both
// read the same snapshot.
bool ResumeByHeads(HeadedRead& plan, int64_t rowId, Statement& next);

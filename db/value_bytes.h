// A cell's whole value as the bytes a file of it holds: a BLOB's bytes, a
// text in UTF-8, a number in SQLite's own text form.
//
// Read again from the file by rowid, never from the grid's display string,
// which may be shortened. Large values come in pieces, so that saving one
// does not hold it in memory twice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;

// Receives the value in order; false stops the read (the caller has enough).
using ValueSink = std::function<bool(std::string_view piece)>;

// Whether the engine's incremental reader hands out a column of `table` as
// its bytes in the file: the engine has it, the file is UTF-8 and the table
// has no generated columns, which would shift the reader's column places.
bool IncrementalReadFits(sqlite3* db, const std::string& table);

// Reads column `column` of `table` for `rowId` over db (main schema) into
// sink; `type` gets SQLite's storage class. False when the row or the table
// is gone or a read fails, also half-way; a stop by the sink is no failure.
bool ReadValueBytes(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, int* type,
                    const ValueSink& sink);

// Only the storage class: no byte of the value is read.
bool ReadValueType(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, int* type);

// At most `limit` bytes from the start of the value.
bool ReadValueHead(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, size_t limit,
                   int* type, std::string& head);

// The whole value, when it has at most `limit` bytes; false otherwise.
bool ReadWholeValue(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, size_t limit,
                    int* type, std::string& bytes);

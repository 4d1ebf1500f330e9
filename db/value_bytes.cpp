#include "db/value_bytes.h"

#include <algorithm>

#include "db/render.h"
#include "db/sqlite_api.h"
#include "db/statement.h"

namespace {

constexpr int PieceSize = 1 << 20;

int StorageClass(std::string_view name)
{
    if (name == "integer")
        return SqliteInteger;
    if (name == "real")
        return SqliteFloat;
    if (name == "text")
        return SqliteText;
    if (name == "blob")
        return SqliteBlob;
    return SqliteNull;
}

}  // namespace

// The incremental reader hands out the bytes as stored: text is UTF-8 only
// in a UTF-8 database. And it addresses a column by its place in the record,
// which generated columns shift: an engine of 3.40 answered a virtual
// generated column with another column's bytes. Such tables go through a
// SELECT, which knows them.
bool IncrementalReadFits(sqlite3* db, const std::string& table)
{
    if (!sqlite.sqlite3_blob_open || !sqlite.sqlite3_blob_read || !sqlite.sqlite3_blob_bytes ||
        !sqlite.sqlite3_blob_close)
        return false;
    Statement encoding;
    if (!Prepare(encoding, db, "PRAGMA main.encoding") || sqlite.sqlite3_step(encoding.handle) != SqliteRow)
        return false;
    const auto* name = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(encoding.handle, 0));
    if (!name || std::string_view(name) != "UTF-8")
        return false;
    Statement generated;
    if (!Prepare(generated, db, "SELECT count(*) FROM pragma_table_xinfo(?) WHERE hidden IN (2, 3)"))
        return false;
    BindText(generated.handle, 1, table);
    return sqlite.sqlite3_step(generated.handle) == SqliteRow && sqlite.sqlite3_column_int64(generated.handle, 0) == 0;
}

namespace {

// sqlite3_blob_open's handle, closed on every path.
struct BlobHandle {
    sqlite3_blob* handle = nullptr;
    ~BlobHandle()
    {
        if (handle)
            sqlite.sqlite3_blob_close(handle);
    }
};

// NotHere when the reader cannot be used here (the engine lacks it, the table
// does not allow it); the caller then reads through a SELECT.
enum class PieceRead { Done, Failed, NotHere };

PieceRead ReadInPieces(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column,
                       const ValueSink& sink)
{
    if (!IncrementalReadFits(db, table))
        return PieceRead::NotHere;
    BlobHandle blob;
    if (sqlite.sqlite3_blob_open(db, "main", table.c_str(), column.c_str(), rowId, 0, &blob.handle) != SqliteOk)
        return PieceRead::NotHere;
    const int size = sqlite.sqlite3_blob_bytes(blob.handle);
    std::string piece;
    for (int offset = 0; offset < size;) {
        const int count = std::min(PieceSize, size - offset);
        piece.resize(static_cast<size_t>(count));
        if (sqlite.sqlite3_blob_read(blob.handle, piece.data(), count, offset) != SqliteOk)
            return PieceRead::Failed;
        offset += count;
        if (!sink(piece))
            break;
    }
    return PieceRead::Done;
}

}  // namespace

bool ReadValueType(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, int* type)
{
    // typeof() reads no overflow page: the type costs nothing even for a
    // value of gigabytes.
    Statement typeOf;
    if (!Prepare(typeOf, db,
                 "SELECT typeof(" + QuoteIdentifier(column) + ") FROM " + QuoteIdentifier(table) + " WHERE rowid=?"))
        return false;
    sqlite.sqlite3_bind_int64(typeOf.handle, 1, rowId);
    if (sqlite.sqlite3_step(typeOf.handle) != SqliteRow)
        return false;
    *type = StorageClass(reinterpret_cast<const char*>(sqlite.sqlite3_column_text(typeOf.handle, 0)));
    return true;
}

bool ReadValueBytes(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, int* type,
                    const ValueSink& sink)
{
    if (!ReadValueType(db, table, rowId, column, type))
        return false;
    if (*type == SqliteNull)
        return true;

    if (*type == SqliteBlob || *type == SqliteText) {
        const PieceRead read = ReadInPieces(db, table, rowId, column, sink);
        if (read != PieceRead::NotHere)
            return read == PieceRead::Done;
    }

    Statement select;
    if (!Prepare(select, db, "SELECT " + QuoteIdentifier(column) + " FROM " + QuoteIdentifier(table) + " WHERE rowid=?"))
        return false;
    sqlite.sqlite3_bind_int64(select.handle, 1, rowId);
    if (sqlite.sqlite3_step(select.handle) != SqliteRow)
        return false;
    *type = sqlite.sqlite3_column_type(select.handle, 0);
    // Numbers and text come as UTF-8 text, whatever the file's encoding.
    const char* bytes = *type == SqliteBlob
                            ? static_cast<const char*>(sqlite.sqlite3_column_blob(select.handle, 0))
                            : reinterpret_cast<const char*>(sqlite.sqlite3_column_text(select.handle, 0));
    const int size = sqlite.sqlite3_column_bytes(select.handle, 0);
    for (int offset = 0; bytes && offset < size;) {
        const int count = std::min(PieceSize, size - offset);
        if (!sink(std::string_view(bytes + offset, static_cast<size_t>(count))))
            break;
        offset += count;
    }
    return true;
}

bool ReadValueHead(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, size_t limit,
                   int* type, std::string& head)
{
    head.clear();
    return ReadValueBytes(db, table, rowId, column, type, [&](std::string_view piece) {
        head.append(piece.substr(0, limit - head.size()));
        return head.size() < limit;
    });
}

bool ReadWholeValue(sqlite3* db, const std::string& table, int64_t rowId, const std::string& column, size_t limit,
                    int* type, std::string& bytes)
{
    bytes.clear();
    bool tooLarge = false;
    const bool read = ReadValueBytes(db, table, rowId, column, type, [&](std::string_view piece) {
        if (piece.size() > limit - bytes.size()) {
            tooLarge = true;
            return false;
        }
        bytes.append(piece);
        return true;
    });
    if (tooLarge)
        bytes.clear();
    return read && !tooLarge;
}

#include "db/value_heads.h"

#include <algorithm>
#include <string_view>

#include "db/statement.h"
#include "db/table_schema.h"
#include "db/value_bytes.h"

const char* byteLengthFunction = "octet_length";

namespace {

// The first rows tell which columns hold large values: at most this many,
// and fewer in a wide table, so that choosing stays cheap beside the load.
constexpr int MostProbedRows = 64;
constexpr int ProbedCells = 8192;

// A column is read by heads once one of its first values is this large. Its
// value then spans several overflow pages, which a plain read would walk one
// by one, while a head costs a cursor's seek and one page or two.
constexpr int64_t LargeValueBytes = 16384;

// The value's size in bytes, read from the record's header alone. Without
// the byte length, only a BLOB's: length() of a TEXT reads it whole to count
// its characters (and stops counting at a NUL).
std::string SizeOf(const std::string& column, bool byteLength)
{
    if (byteLength)
        return std::string(byteLengthFunction) + "(" + column + ")";
    return "CASE WHEN typeof(" + column + ") = 'blob' THEN length(" + column + ") END";
}

// True for a value the grid needs less of than a plain read takes: one
// longer than ValueShownBytes; without the byte length, every TEXT, whose
// size only the incremental reader tells without reading it.
std::string HeldBack(const std::string& column, bool byteLength)
{
    const std::string shown = std::to_string(ValueShownBytes);
    if (byteLength)
        return SizeOf(column, true) + " > " + shown;
    return "typeof(" + column + ") = 'text' OR (typeof(" + column + ") = 'blob' AND length(" + column + ") > " +
           shown + ")";
}

int StorageClassNamed(const char* name)
{
    const std::string_view type = name ? name : "";
    return type == "text" ? SqliteText : type == "blob" ? SqliteBlob : SqliteNull;
}

// Puts the column's handle on the row; a handle that failed to move is of no
// more use and is opened again.
bool MoveTo(HeadedRead& plan, HeadColumn& column, int64_t rowId)
{
    if (column.blob) {
        if (sqlite.sqlite3_blob_reopen(column.blob, rowId) == SqliteOk)
            return true;
        sqlite.sqlite3_blob_close(column.blob);
        column.blob = nullptr;
    }
    if (sqlite.sqlite3_blob_open(plan.db, "main", plan.table.c_str(), column.name.c_str(), rowId, 0, &column.blob) ==
        SqliteOk)
        return true;
    column.blob = nullptr;
    return false;
}

// As much of the value's start as its display text depends on: a BLOB's
// first bytes for the text-like test, and more only when it passes.
bool ReadHead(HeadedRead& plan, HeadColumn& column, int64_t rowId, int storageClass, ColumnValue& value)
{
    if (!MoveTo(plan, column, rowId))
        return false;
    const int size = sqlite.sqlite3_blob_bytes(column.blob);
    const int tested = std::min(size, storageClass == SqliteBlob ? BlobTestedBytes : ValueShownBytes);
    column.head.resize(static_cast<size_t>(tested));
    if (tested > 0 && sqlite.sqlite3_blob_read(column.blob, column.head.data(), tested, 0) != SqliteOk)
        return false;
    if (storageClass == SqliteBlob && size > tested &&
        BlobLooksLikeText(reinterpret_cast<const unsigned char*>(column.head.data()), tested)) {
        const int shown = std::min(size, TextBlobShownBytes);
        column.head.resize(static_cast<size_t>(shown));
        if (sqlite.sqlite3_blob_read(column.blob, column.head.data() + tested, shown - tested, tested) != SqliteOk)
            return false;
    }
    value = HeadColumnValue(storageClass, column.head.data(), static_cast<int>(column.head.size()), size);
    return true;
}

// The value read whole by its rowid, as a plain read would have: for a row
// the incremental reader refuses.
bool ReadWhole(HeadedRead& plan, HeadColumn& column, int64_t rowId, ColumnValue& value)
{
    if (column.whole)
        sqlite.sqlite3_finalize(column.whole);
    column.whole = nullptr;
    const std::string sql =
        "SELECT " + QuoteIdentifier(column.name) + " FROM " + QuoteIdentifier(plan.table) + " WHERE rowid = ?";
    if (sqlite.sqlite3_prepare_v2(plan.db, sql.c_str(), -1, &column.whole, nullptr) != SqliteOk)
        return false;
    sqlite.sqlite3_bind_int64(column.whole, 1, rowId);
    if (sqlite.sqlite3_step(column.whole) != SqliteRow)
        return false;
    value = ReadColumnValue(column.whole, 0);
    return true;
}

// The table's column names in the order "*" gives them.
bool ReadColumnNames(sqlite3* db, const std::string& table, int dataColumns, std::vector<HeadColumn>& columns)
{
    Statement names;
    if (!Prepare(names, db, "SELECT name FROM pragma_table_info(?1)"))
        return false;
    BindText(names.handle, 1, table);
    while (sqlite.sqlite3_step(names.handle) == SqliteRow) {
        const auto* name = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(names.handle, 0));
        columns.push_back(HeadColumn{});
        columns.back().name = name ? name : "";
    }
    return static_cast<int>(columns.size()) == dataColumns;
}

// Marks the columns of which one of the first rows holds a large value. The
// byte length is tried first and dropped when the engine lacks it.
bool ProbeLargeColumns(HeadedRead& plan, bool& byteLength, std::vector<bool>& large)
{
    const int count = static_cast<int>(plan.columns.size());
    const int rows = std::clamp(ProbedCells / std::max(count, 1), 1, MostProbedRows);
    Statement probe;
    for (const bool tried : {true, false}) {
        std::string sql = "SELECT rowid";
        for (const HeadColumn& column : plan.columns) {
            const std::string quoted = QuoteIdentifier(column.name);
            sql += ", typeof(" + quoted + "), " + SizeOf(quoted, tried);
        }
        sql += " FROM " + QuoteIdentifier(plan.table) + " LIMIT " + std::to_string(rows);
        byteLength = tried;
        if (Prepare(probe, plan.db, sql))
            break;
    }
    if (!probe.handle)
        return false;
    large.assign(plan.columns.size(), false);
    while (sqlite.sqlite3_step(probe.handle) == SqliteRow) {
        const int64_t rowId = sqlite.sqlite3_column_int64(probe.handle, 0);
        for (int i = 0; i < count; ++i) {
            int64_t size = sqlite.sqlite3_column_int64(probe.handle, 2 + 2 * i);
            const auto* type = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(probe.handle, 1 + 2 * i));
            if (!byteLength && StorageClassNamed(type) == SqliteText)
                size = MoveTo(plan, plan.columns[i], rowId) ? sqlite.sqlite3_blob_bytes(plan.columns[i].blob) : 0;
            if (size > LargeValueBytes)
                large[i] = true;
        }
    }
    return true;
}

}  // namespace

HeadedRead::~HeadedRead()
{
    for (HeadColumn& column : columns) {
        if (column.blob)
            sqlite.sqlite3_blob_close(column.blob);
        if (column.whole)
            sqlite.sqlite3_finalize(column.whole);
    }
}

bool PlanHeadedRead(sqlite3* db, const std::string& table, int dataColumns, HeadedRead& plan)
{
    plan.db = db;
    plan.table = table;
    if (table.empty() || !sqlite.sqlite3_blob_reopen || !IncrementalReadFits(db, table))
        return false;
    // A virtual table has no records for the reader; its module reads it.
    const std::string createSql = TableSql(db, table);
    if (createSql.empty() || !VirtualTableModule(createSql).empty())
        return false;
    if (!ReadColumnNames(db, table, dataColumns, plan.columns))
        return false;
    bool byteLength = false;
    std::vector<bool> large;
    if (!ProbeLargeColumns(plan, byteLength, large) || std::none_of(large.begin(), large.end(), [](bool b) { return b; }))
        return false;

    // Columns of small values come as they are; each column of large ones as
    // its value when small, else null, beside its storage class.
    plan.sql = "SELECT rowid";
    int next = 1;
    for (size_t i = 0; i < plan.columns.size(); ++i) {
        HeadColumn& column = plan.columns[i];
        const std::string quoted = QuoteIdentifier(column.name);
        column.value = next++;
        if (!large[i]) {
            plan.sql += ", " + quoted;
            continue;
        }
        column.type = next++;
        plan.sql += ", CASE WHEN " + HeldBack(quoted, byteLength) + " THEN NULL ELSE " + quoted + " END, typeof(" +
                    quoted + ")";
    }
    plan.sql += " FROM " + QuoteIdentifier(table);
    return true;
}

bool ReadHeadedValue(HeadedRead& plan, sqlite3_stmt* statement, int64_t rowId, size_t column, ColumnValue& value)
{
    HeadColumn& read = plan.columns[column];
    if (read.type < 0 || sqlite.sqlite3_column_type(statement, read.value) != SqliteNull) {
        value = ReadColumnValue(statement, read.value);
        return true;
    }
    const int storageClass =
        StorageClassNamed(reinterpret_cast<const char*>(sqlite.sqlite3_column_text(statement, read.type)));
    if (storageClass == SqliteNull) {
        value = ReadColumnValue(statement, read.value);
        return true;
    }
    return ReadHead(plan, read, rowId, storageClass, value) || ReadWhole(plan, read, rowId, value);
}

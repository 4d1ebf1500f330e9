#include "db/value_heads.h"

#include <algorithm>
#include <string_view>
#include <utility>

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

// The statement that reads the plan's columns, those marked held back by
// their size and storage class; the index of each one's value and type
// comes out in `values` and `types`.
std::string Compose(const HeadedRead& plan, const std::vector<bool>& held, std::vector<int>& values,
                    std::vector<int>& types)
{
    std::string sql = "SELECT rowid";
    int next = 1;
    values.assign(plan.columns.size(), 0);
    types.assign(plan.columns.size(), -1);
    for (size_t i = 0; i < plan.columns.size(); ++i) {
        const std::string quoted = QuoteIdentifier(plan.columns[i].name);
        values[i] = next++;
        if (!held[i]) {
            sql += ", " + quoted;
            continue;
        }
        types[i] = next++;
        sql += ", CASE WHEN " + HeldBack(quoted, plan.byteLength) + " THEN NULL ELSE " + quoted + " END, typeof(" +
               quoted + ")";
    }
    return sql + " FROM " + QuoteIdentifier(plan.table);
}

void Adopt(HeadedRead& plan, std::string sql, const std::vector<int>& values, const std::vector<int>& types)
{
    plan.sql = std::move(sql);
    for (size_t i = 0; i < plan.columns.size(); ++i) {
        plan.columns[i].value = values[i];
        plan.columns[i].type = types[i];
    }
}

// Whether `sql` yields the table's rows in rowid order: every b-tree its
// program reads is the table's own, and it sorts nothing. A full scan of an
// index that holds every column yields them in the index's order instead.
bool GoesByRowid(sqlite3* db, const std::string& table, const std::string& sql)
{
    Statement root;
    if (!Prepare(root, db, "SELECT rootpage FROM main.sqlite_master WHERE type = 'table' AND name = ?1"))
        return false;
    BindText(root.handle, 1, table);
    if (sqlite.sqlite3_step(root.handle) != SqliteRow)
        return false;
    const int64_t page = sqlite.sqlite3_column_int64(root.handle, 0);
    Statement program;
    if (!Prepare(program, db, "EXPLAIN " + sql))
        return false;
    bool read = false;
    while (sqlite.sqlite3_step(program.handle) == SqliteRow) {
        const auto* opcode = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(program.handle, 1));
        const std::string_view op = opcode ? opcode : "";
        if (op == "SorterOpen" || op == "OpenEphemeral" || op == "OpenAutoindex" || op == "ReopenIdx")
            return false;
        if (op == "OpenRead") {
            if (sqlite.sqlite3_column_int64(program.handle, 3) != page ||
                sqlite.sqlite3_column_int64(program.handle, 4) != 0)
                return false;
            read = true;
        }
    }
    return read;
}

// Whether the engine has the byte length function.
bool HasByteLength(sqlite3* db)
{
    Statement probe;
    return Prepare(probe, db, std::string("SELECT ") + byteLengthFunction + "(NULL)");
}

// The table can be read by heads at all.
bool HeadsFit(sqlite3* db, const std::string& table)
{
    if (table.empty() || !sqlite.sqlite3_blob_reopen || !IncrementalReadFits(db, table))
        return false;
    // A virtual table has no records for the reader; its module reads it.
    const std::string createSql = TableSql(db, table);
    return !createSql.empty() && VirtualTableModule(createSql).empty();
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

bool PlanHeadedRead(sqlite3* db, const std::string& table, const std::string& rowidQuery, int dataColumns,
                    HeadedRead& plan)
{
    plan.db = db;
    plan.table = table;
    if (!HeadsFit(db, table) || !ReadColumnNames(db, table, dataColumns, plan.columns))
        return false;
    std::vector<bool> large;
    if (!ProbeLargeColumns(plan, plan.byteLength, large))
        return false;
    std::vector<int> values, types;
    std::string sql = Compose(plan, large, values, types);
    Adopt(plan, std::move(sql), values, types);
    // Without a large value in sight, the rowid query reads the same.
    if (!HoldsBack(plan))
        plan.sql = rowidQuery;
    return true;
}

bool HoldsBack(const HeadedRead& plan)
{
    return std::any_of(plan.columns.begin(), plan.columns.end(), [](const HeadColumn& c) { return c.type >= 0; });
}

bool PlanHeadedColumn(sqlite3* db, const std::string& table, const std::string& column, const std::string& sql,
                      HeadedRead& plan)
{
    plan.db = db;
    plan.table = table;
    if (!HeadsFit(db, table))
        return false;
    plan.columns.emplace_back();
    plan.columns.back().name = column;
    plan.columns.back().value = 1;
    plan.byteLength = HasByteLength(db);
    plan.sql = sql;
    return true;
}

bool ReadHeadedValue(HeadedRead& plan, sqlite3_stmt* statement, int64_t rowId, size_t column, ColumnValue& value)
{
    HeadColumn& read = plan.columns[column];
    if (read.type < 0) {
        value = ReadColumnValue(statement, read.value);
        if (value.valueBytes > LargeValueBytes && !read.met) {
            read.met = true;
            plan.metLarge = true;
        }
        return true;
    }
    if (sqlite.sqlite3_column_type(statement, read.value) != SqliteNull) {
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

void NoteLargeValues(HeadedRead& plan, sqlite3_stmt* statement)
{
    if (!plan.resumable)
        return;
    for (HeadColumn& column : plan.columns) {
        if (column.type >= 0 || column.met)
            continue;
        const int type = sqlite.sqlite3_column_type(statement, column.value);
        // Asked only of a TEXT or BLOB: a number's size would be that of a
        // text the engine makes of it.
        if ((type == SqliteText || type == SqliteBlob) &&
            sqlite.sqlite3_column_bytes(statement, column.value) > LargeValueBytes) {
            column.met = true;
            plan.metLarge = true;
        }
    }
}

bool ResumeByHeads(HeadedRead& plan, int64_t rowId, Statement& next)
{
    plan.metLarge = false;
    if (!plan.resumable)
        return false;
    // Both the statement that ran and the one that goes on must give the
    // rows in rowid order, or rows would be lost or read twice.
    if (!GoesByRowid(plan.db, plan.table, plan.sql)) {
        plan.resumable = false;
        return false;
    }
    std::vector<bool> held(plan.columns.size());
    for (size_t i = 0; i < plan.columns.size(); ++i)
        held[i] = plan.columns[i].type >= 0 || plan.columns[i].met;
    std::vector<int> values, types;
    std::string sql = Compose(plan, held, values, types) + " WHERE rowid > ?1 ORDER BY rowid";
    if (!Prepare(next, plan.db, sql) || !GoesByRowid(plan.db, plan.table, sql)) {
        Finalize(next);
        plan.resumable = false;
        return false;
    }
    sqlite.sqlite3_bind_int64(next.handle, 1, rowId);
    Adopt(plan, std::move(sql), values, types);
    return true;
}

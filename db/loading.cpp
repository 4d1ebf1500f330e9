#include "db/loading.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "db/catalogue.h"
#include "db/private_copy.h"
#include "db/render.h"
#include "db/statement.h"
#include "db/text.h"
#include "db/value_heads.h"

namespace {

// How often SQLite asks the watch from inside a step. A row of a plain table
// scan takes a dozen or so instructions, so this is every few hundred rows,
// and a step that runs long without yielding a row is still looked in on
// within a fraction of a millisecond.
constexpr int InstructionsBetweenLooks = 4000;

// Between rows the watch is asked every this many rows.
constexpr size_t RowsBetweenLooks = 16;

// SQLite matches the name rowid without regard to the case of ASCII letters
// only, so this does too.
bool IsRowidName(const char* name)
{
    if (!name)
        return false;
    const char rowid[] = "rowid";
    size_t i = 0;
    for (; name[i] && i < sizeof rowid - 1; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != rowid[i])
            return false;
    }
    return i == sizeof rowid - 1 && !name[i];
}

// A table with a column of its own named rowid hides the real rowid behind
// that name: "SELECT rowid, *" would read the user's column, and an UPDATE
// addressed by it could change the wrong rows. Such a table is only viewed.
bool ShadowsRowid(sqlite3_stmt* statement)
{
    const int count = sqlite.sqlite3_column_count(statement);
    for (int i = 1; i < count; ++i) {
        if (IsRowidName(sqlite.sqlite3_column_name(statement, i)))
            return true;
    }
    return false;
}

// The entry's query in the order asked for. It is wrapped, so that an ORDER
// BY of its own (the schema entry has one) cannot get in the way, and the
// column goes by its ordinal, so that no name is spelled out. The LIMIT, one
// row more than a load keeps so that a cut still shows, lets SQLite hold
// only that many rows while it sorts, however large the table.
std::string OrderedQuery(const std::string& query, RowOrder order, bool withRowid)
{
    if (order.column < 0)
        return query;
    // The line break ends a comment the user's query may end with.
    std::string sql =
        "SELECT * FROM (" + query + "\n) ORDER BY " + std::to_string(order.column + (withRowid ? 2 : 1));
    if (!order.ascending)
        sql += " DESC";
    // Equal cells keep the table's own order in either direction, as they
    // do when the rows are sorted in memory.
    if (withRowid)
        sql += ", 1";
    return sql + " LIMIT " + std::to_string(LoadRowLimit() + 1);
}

// Chooses the rowid query when it prepares and really yields rowids, else the
// plain query. False when neither prepares; the error then says why.
bool PrepareEntry(sqlite3* db, const CatalogueEntry& entry, RowOrder order, LoadedEntry& loaded,
                  Statement& statement)
{
    int result = SqliteOk;
    if (!entry.rowidQuery.empty()) {
        result = PrepareCode(statement, db, entry.rowidQuery);
        // Judged on the entry's own query: the wrapping query renames a
        // second column of the same name, and would hide the user's rowid.
        if (result == SqliteOk && !ShadowsRowid(statement.handle)) {
            if (order.column >= 0)
                result = PrepareCode(statement, db, OrderedQuery(entry.rowidQuery, order, true));
            loaded.hasRowIds = result == SqliteOk;
        }
        if (!loaded.hasRowIds)
            Finalize(statement);
    }
    if (loaded.hasRowIds)
        return true;
    // A rowid query that does not prepare (WITHOUT ROWID tables, virtual
    // tables) is dropped silently: the entry is then only viewed. A file
    // another program holds would only keep the plain query waiting too.
    if (result == SqliteOk || !CopyCanRead(FailureCode(db, result)))
        result = PrepareCode(statement, db, OrderedQuery(entry.plainQuery, order, false));
    if (result == SqliteOk)
        return true;
    loaded.end = LoadEnd::Failed;
    loaded.error = Utf8ToWide(sqlite.sqlite3_errmsg(db), -1);
    loaded.failureCode = FailureCode(db, result);
    return false;
}

struct Watching {
    const LoadWatch& watch;
    const RowStore& rows;  // the rows read so far, unless counted apart
    bool stopped = false;
    const size_t* counted = nullptr;
};

// Called from inside SQLite as well as between rows: nothing may be thrown
// through SQLite's frames.
bool Look(Watching& watching) noexcept
{
    if (watching.stopped || !watching.watch.look)
        return watching.stopped;
    try {
        watching.stopped =
            watching.watch.look(watching.watch.context, watching.counted ? *watching.counted : RowCount(watching.rows));
    } catch (...) {
        watching.stopped = true;
    }
    return watching.stopped;
}

int OnProgress(void* context) noexcept { return Look(*static_cast<Watching*>(context)) ? 1 : 0; }

// The progress handler lives exactly as long as the read.
struct ProgressHandler {
    sqlite3* db;
    ProgressHandler(sqlite3* db, Watching& watching) : db(db)
    {
        sqlite.sqlite3_progress_handler(db, InstructionsBetweenLooks, OnProgress, &watching);
    }
    ~ProgressHandler() { sqlite.sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;
};

enum class Stored { Row, NoRoom, Unread };

// Stores the row the statement stands on, `cells` cells of which cellValue
// gives each (false when it cannot be read), and its rowid (column 0) when
// rowIds is given. Memory is counted before it is taken, so that the store
// never holds more than `limit` even for a moment: first the records' fresh
// slabs, then the row buffer as cells outgrow it, then the block and slab
// that placing the row takes. NoRoom, with nothing of the row kept, when it
// does not fit whole; what it took stays within the limit.
template <class CellValue>
Stored StoreRow(sqlite3_stmt* handle, size_t cells, const CellValue& cellValue, RowStore& rows, RowIdArray* rowIds,
                size_t limit)
{
    const auto held = [&] { return HeldBytes(rows) + (rowIds ? rowIds->HeldBytes() : 0); };
    const size_t records = rows.cellEnds.GrowthFor(cells) + (rowIds ? rowIds->GrowthFor(1) : 0);
    if (held() + records > limit)
        return Stored::NoRoom;
    if (rowIds)
        rowIds->push_back(sqlite.sqlite3_column_int64(handle, 0));
    const auto abandon = [&](Stored why) {
        AbandonRow(rows);
        if (rowIds)
            rowIds->Truncate(RowCount(rows));
        return why;
    };
    for (size_t i = 0; i < cells; ++i) {
        // Decoded straight into the store's row buffer: no string is made
        // and nothing is filled twice.
        ColumnValue value;
        if (!cellValue(i, value))
            return abandon(Stored::Unread);
        std::string_view characters;
        const bool oneByte = OneByteDisplayText(value, characters);
        const size_t buffer = RowBufferGrowth(rows, oneByte ? characters.size() : value.maxUnits * sizeof(wchar_t));
        if (buffer && held() + records + buffer > limit)
            return abandon(Stored::NoRoom);
        if (oneByte) {
            AppendOneByteCell(rows, characters);
        } else {
            wchar_t* room = CellRoom(rows, value.maxUnits);
            EndCell(rows, WriteDisplayText(value, room));
        }
    }
    if (held() + RowPlacementGrowth(rows) > limit)
        return abandon(Stored::NoRoom);
    EndRow(rows);
    return Stored::Row;
}

// The statement's columns [first, first + cells) as they come.
Stored StoreColumns(sqlite3_stmt* handle, int first, size_t cells, RowStore& rows, RowIdArray* rowIds, size_t limit)
{
    return StoreRow(
        handle, cells,
        [&](size_t i, ColumnValue& value) {
            value = ReadColumnValue(handle, first + static_cast<int>(i));
            return true;
        },
        rows, rowIds, limit);
}

// Whether a row of the statement is one the caller asked for (all are when
// it named none): by its rowid, or by its place in the table's order.
bool Wanted(sqlite3_stmt* handle, const RowChoice& choice, size_t place)
{
    if (!choice.ids)
        return true;
    const int64_t id = choice.byPlace ? static_cast<int64_t>(place) : sqlite.sqlite3_column_int64(handle, 0);
    return std::binary_search(choice.ids->begin(), choice.ids->end(), id);
}

// A column met its first large value on the row of rowId: the read goes on
// after it by heads, when it can, with the statement it ran kept in
// `retired` until the new one has stepped.
bool GoOnByHeads(HeadedRead& headed, int64_t rowId, Statement& statement, Statement& retired)
{
    Statement next;
    if (!ResumeByHeads(headed, rowId, next))
        return false;
    retired.handle = statement.handle;
    statement.handle = next.handle;
    next.handle = nullptr;
    return true;
}

void ReadRows(sqlite3* db, Statement& statement, LoadedEntry& loaded, Watching& watching, const RowChoice& choice,
              HeadedRead* headed)
{
    const bool choosing = choice.ids != nullptr;
    const int first = loaded.hasRowIds ? 1 : 0;  // the rowid column is not shown
    const size_t cells = loaded.columnNames.size();
    RowStore& rows = loaded.rows;
    RowIdArray* rowIds = loaded.hasRowIds ? &loaded.rowIds : nullptr;
    ProgressHandler progress(db, watching);
    const size_t limit = LoadMemoryLimit();
    const size_t rowLimit = LoadRowLimit();

    int result;
    size_t stepped = 0;
    // The statement a read by heads went on from: it holds the snapshot
    // until the one that goes on has stepped.
    Statement retired;
    sqlite3_stmt* handle = statement.handle;
    while ((result = sqlite.sqlite3_step(handle)) == SqliteRow) {
        Finalize(retired);
        if (RowCount(rows) == rowLimit) {
            loaded.end = LoadEnd::LimitHit;
            return;
        }
        // Rows passed over are looked in on as often as rows kept.
        const size_t place = stepped++;
        if (choosing && stepped % RowsBetweenLooks == 0 && Look(watching))
            break;
        const int64_t rowId = headed ? sqlite.sqlite3_column_int64(handle, 0) : 0;
        if (!Wanted(handle, choice, place)) {
            if (headed) {
                NoteLargeValues(*headed, handle);
                if (headed->metLarge && GoOnByHeads(*headed, rowId, statement, retired))
                    handle = statement.handle;
            }
            continue;
        }
        const Stored stored =
            headed ? StoreRow(
                         handle, cells,
                         [&](size_t i, ColumnValue& value) { return ReadHeadedValue(*headed, handle, rowId, i, value); },
                         rows, rowIds, limit)
                   : StoreColumns(handle, first, cells, rows, rowIds, limit);
        if (stored == Stored::NoRoom) {
            loaded.end = LoadEnd::MemoryLimitHit;
            return;
        }
        if (stored == Stored::Unread) {
            // A value neither its head nor its whole could be read of: the
            // connection's last error says why (FailureCode reads it).
            result = SqliteInterrupt;
            break;
        }
        if (choice.byPlace)
            loaded.places.push_back(static_cast<int64_t>(place));
        if (headed && headed->metLarge && GoOnByHeads(*headed, rowId, statement, retired))
            handle = statement.handle;
        if (!choosing && RowCount(rows) % RowsBetweenLooks == 0 && Look(watching))
            break;
    }
    if (watching.stopped) {
        loaded.end = LoadEnd::Stopped;
    } else if (result != SqliteRow && result != SqliteDone) {
        // The rows read before a failing step, or a value that could not be
        // read, stay; the message tells why the rest is missing.
        loaded.end = LoadEnd::Failed;
        loaded.error = Utf8ToWide(sqlite.sqlite3_errmsg(db), -1);
        loaded.failureCode = FailureCode(db, result);
    }
}

}  // namespace

size_t loadRowLimit = 0;

size_t LoadRowLimit() { return loadRowLimit ? std::min(loadRowLimit, MaxLoadedRows) : MaxLoadedRows; }

size_t loadMemoryLimitBytes = 0;

size_t LoadMemoryLimit()
{
    if (loadMemoryLimitBytes)
        return loadMemoryLimitBytes;
    size_t limit = size_t{2} << 30;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        limit = std::min<size_t>(limit, status.ullTotalPhys / 8);
    return limit;
}

void ReadEntry(sqlite3* db, const CatalogueEntry& entry, LoadedEntry& loaded, const LoadWatch& watch,
               RowOrder order, const RowChoice& choice)
{
    try {
        Statement statement;
        if (!PrepareEntry(db, entry, order, loaded, statement))
            return;
        // Rows chosen by their place are read in the order their keys were:
        // the table's own, never an index's.
        if (choice.byPlace && (loaded.hasRowIds || entry.tableName.empty() ||
                               PrepareCode(statement, db, entry.plainQuery + " NOT INDEXED") != SqliteOk)) {
            loaded.end = LoadEnd::Failed;
            loaded.error = Utf8ToWide(sqlite.sqlite3_errmsg(db), -1);
            return;
        }
        const int first = loaded.hasRowIds ? 1 : 0;
        const int count = sqlite.sqlite3_column_count(statement.handle);
        // The names are the entry's own query's: the query that sorts wraps
        // it, and SQLite renames a second column of a name there ("a:1").
        Statement own;
        sqlite3_stmt* named = statement.handle;
        if (order.column >= 0 && Prepare(own, db, loaded.hasRowIds ? entry.rowidQuery : entry.plainQuery) &&
            sqlite.sqlite3_column_count(own.handle) == count)
            named = own.handle;
        // A table in its own order reads its large values only as far as
        // they are shown; when its plan holds columns back, the rowid query
        // stays for its names.
        HeadedRead headed;
        bool byHeads = loaded.hasRowIds && order.column < 0 &&
                       PlanHeadedRead(db, entry.tableName, entry.rowidQuery, count - 1, headed);
        if (byHeads && HoldsBack(headed)) {
            std::swap(own.handle, statement.handle);
            byHeads = Prepare(statement, db, headed.sql);
            if (!byHeads)
                std::swap(own.handle, statement.handle);
            named = byHeads ? own.handle : statement.handle;
        }
        for (int i = first; i < count; ++i)
            loaded.columnNames.push_back(Utf8ToWide(sqlite.sqlite3_column_name(named, i), -1));
        ClearRows(loaded.rows, loaded.columnNames.size());

        Watching watching{watch, loaded.rows};
        ReadRows(db, statement, loaded, watching, choice, byHeads ? &headed : nullptr);
    } catch (const std::bad_alloc&) {
        // What was read whole stays, as after a failing step.
        AbandonRow(loaded.rows);
        loaded.rowIds.Truncate(RowCount(loaded.rows));
        if (loaded.columnNames.size() != loaded.rows.columnCount) {
            loaded.columnNames.clear();
            ClearRows(loaded.rows, 0);
        }
        loaded.end = LoadEnd::Failed;
        loaded.error = L"out of memory";
    }
    // However the read ended, what it keeps is all the store holds.
    TrimRows(loaded.rows);
    loaded.rowIds.Trim();
}

KeysEnd ReadKeys(sqlite3* db, const CatalogueEntry& entry, int column, KeyRead& read, const KeyCompaction& compaction,
                 const LoadWatch& watch, std::wstring& error)
{
    try {
        // The column's name as the table's own query gives it: the key is
        // read alone, by name, so that nothing else of the row is decoded.
        // A table whose rowids cannot be read (WITHOUT ROWID, or a column of
        // its own named rowid) names its rows by their place in its own
        // order instead.
        if (entry.tableName.empty() || column < 0)
            return KeysEnd::NoRowIds;
        Statement statement;
        read.byPlace = !Prepare(statement, db, entry.rowidQuery) || ShadowsRowid(statement.handle);
        if (read.byPlace && !Prepare(statement, db, entry.plainQuery))
            return KeysEnd::NoRowIds;
        const int first = read.byPlace ? 0 : 1;
        if (column + first >= sqlite.sqlite3_column_count(statement.handle))
            return KeysEnd::NoRowIds;
        // Copied: the name belongs to the statement, which is prepared anew.
        const char* named = sqlite.sqlite3_column_name(statement.handle, column + first);
        if (!named)
            return KeysEnd::NoRowIds;
        const std::string name = named;
        read.columnNames.clear();
        for (int i = first; i < sqlite.sqlite3_column_count(statement.handle); ++i)
            read.columnNames.push_back(Utf8ToWide(sqlite.sqlite3_column_name(statement.handle, i), -1));
        // The bare column: no collation is looked up, so a table that
        // declares one the engine lacks is read all the same. The table
        // itself, never an index that holds the column: only the table's own
        // b-tree gives the keys in its own order, which equal keys keep, and
        // which the rows' read follows.
        const std::string sql = std::string(read.byPlace ? "SELECT 0, " : "SELECT rowid, ") + QuoteIdentifier(name) +
                                " FROM " + QuoteIdentifier(entry.tableName) + " NOT INDEXED";
        if (!Prepare(statement, db, sql)) {
            error = Utf8ToWide(sqlite.sqlite3_errmsg(db), -1);
            return KeysEnd::Failed;
        }
        // Keys of large values, too, are read only as far as they show.
        HeadedRead headed;
        const bool byHeads = !read.byPlace && PlanHeadedColumn(db, entry.tableName, name, sql, headed);
        ClearRows(read.keys, 1);
        read.rowIds.clear();
        read.read = 0;
        Watching watching{watch, read.keys};
        watching.counted = &read.read;
        ProgressHandler progress(db, watching);
        const size_t limit = LoadMemoryLimit();
        int result;
        Statement retired;
        while ((result = sqlite.sqlite3_step(statement.handle)) == SqliteRow) {
            Finalize(retired);
            sqlite3_stmt* handle = statement.handle;
            const int64_t rowId = sqlite.sqlite3_column_int64(handle, 0);
            const Stored stored =
                byHeads ? StoreRow(
                              handle, 1,
                              [&](size_t, ColumnValue& value) { return ReadHeadedValue(headed, handle, rowId, 0, value); },
                              read.keys, &read.rowIds, limit)
                        : StoreColumns(handle, 1, 1, read.keys, &read.rowIds, limit);
            if (stored == Stored::Unread) {
                error = Utf8ToWide(sqlite.sqlite3_errmsg(db), -1);
                return KeysEnd::Failed;
            }
            if (stored != Stored::Row)
                return KeysEnd::TooLarge;
            if (byHeads && headed.metLarge)
                GoOnByHeads(headed, rowId, statement, retired);
            if (read.byPlace)
                read.rowIds[read.rowIds.size() - 1] = static_cast<int64_t>(read.read);
            if (++read.read % RowsBetweenLooks == 0 && Look(watching))
                break;
            if (RowCount(read.keys) >= compaction.at)
                compaction.compact(compaction.context, read);
        }
        if (watching.stopped)
            return KeysEnd::Stopped;
        if (result != SqliteRow && result != SqliteDone) {
            error = Utf8ToWide(sqlite.sqlite3_errmsg(db), -1);
            return KeysEnd::Failed;
        }
        return KeysEnd::Complete;
    } catch (const std::bad_alloc&) {
        return KeysEnd::TooLarge;
    }
}

ReadSnapshot::ReadSnapshot(sqlite3* db) : db(db)
{
    Statement begin;
    began = Prepare(begin, db, "BEGIN") && sqlite.sqlite3_step(begin.handle) == SqliteDone;
}

ReadSnapshot::~ReadSnapshot()
{
    if (!began)
        return;
    Statement commit;
    if (Prepare(commit, db, "COMMIT"))
        sqlite.sqlite3_step(commit.handle);
}

#include "db/query.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "db/read_ahead.h"
#include "db/sqlite_api.h"
#include "db/statement.h"
#include "db/text.h"

namespace {

// Codes of SQLite's authorizer interface.
constexpr int AuthorizeOk = 0;
constexpr int AuthorizeDeny = 1;
constexpr int ActionPragma = 19;
constexpr int ActionRead = 20;
constexpr int ActionSelect = 21;
constexpr int ActionFunction = 31;
constexpr int ActionRecursive = 33;

constexpr int LimitAttached = 7;  // SQLITE_LIMIT_ATTACHED
constexpr int DbConfigEnableLoadExtension = 1005;

constexpr size_t LabelCharacters = 60;
constexpr int QueryBusyTimeoutMs = 250;

bool Listed(const char* name, std::initializer_list<const char*> names)
{
    for (const char* listed : names)
        if (name && _stricmp(name, listed) == 0)
            return true;
    return false;
}

// PRAGMAs that only report. Those of the first list take the name of what
// they report on; the others set something when given a value, and are
// admitted only without one.
bool ReportingPragma(const char* name, const char* value)
{
    if (Listed(name, {"table_info", "table_xinfo", "index_list", "index_info", "index_xinfo", "foreign_key_list",
                      "integrity_check", "quick_check", "table_list"}))
        return true;
    return !value && Listed(name, {"database_list", "compile_options", "collation_list", "function_list",
                                   "module_list", "pragma_list", "page_count", "page_size", "freelist_count",
                                   "encoding", "user_version", "application_id"});
}

// sqlite3_stmt_readonly alone admits BEGIN, SAVEPOINT, ATTACH and PRAGMAs
// that change the connection or the process's shared engine; only reading
// passes here.
int Authorize(void*, int action, const char* first, const char* second, const char*, const char*)
{
    switch (action) {
    case ActionSelect:
    case ActionRead:
    case ActionFunction:
    case ActionRecursive:
        return AuthorizeOk;
    case ActionPragma:
        return ReportingPragma(first, second) ? AuthorizeOk : AuthorizeDeny;
    default:
        return AuthorizeDeny;
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first word of the statement, past blanks and comments.
std::string_view FirstWord(std::string_view sql)
{
    size_t i = 0;
    while (i < sql.size()) {
        if (IsBlank(sql[i])) {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            const size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    size_t end = i;
    while (end < sql.size() && ((sql[end] >= 'A' && sql[end] <= 'Z') || (sql[end] >= 'a' && sql[end] <= 'z')))
        ++end;
    return sql.substr(i, end - i);
}

bool WordIs(std::string_view word, const char* keyword)
{
    return word.size() == std::strlen(keyword) && _strnicmp(word.data(), keyword, word.size()) == 0;
}

QueryCheck Refused(std::wstring error, int offset = -1)
{
    QueryCheck check;
    check.error = std::move(error);
    check.errorOffset = offset;
    return check;
}

QueryCheck PrepareFailed(sqlite3* db, int result)
{
    if ((result & 0xFF) == SqliteAuth)
        return Refused(ReadingOnlyMessage);
    return Refused(Utf8ToWide(sqlite.sqlite3_errmsg(db), -1),
                   sqlite.sqlite3_error_offset ? sqlite.sqlite3_error_offset(db) : -1);
}

}  // namespace

bool QueriesSupported()
{
    return sqlite.sqlite3_set_authorizer && sqlite.sqlite3_stmt_readonly && sqlite.sqlite3_get_autocommit &&
           sqlite.sqlite3_limit;
}

int OpenQueryConnection(const char* pathUtf8, sqlite3** db, bool* tempCounted)
{
    *db = nullptr;
    *tempCounted = false;
    if (!QueriesSupported())
        return SqliteReadOnly;
    int result = OpenReadAhead(pathUtf8, db, SqliteOpenReadOnly | SqliteOpenNoMutex);
    // What the query sorts or groups goes to files the read-ahead VFS
    // counts, so that a load's bound on them holds; set before the
    // authorizer, which refuses the PRAGMA.
    if (result == SqliteOk)
        *tempCounted = KeepTempDataInCountedFiles(*db);
    if (result == SqliteOk)
        result = sqlite.sqlite3_set_authorizer(*db, Authorize, nullptr);
    if (result != SqliteOk) {
        if (*db)
            sqlite.sqlite3_close(*db);
        *db = nullptr;
        return result;
    }
    sqlite.sqlite3_limit(*db, LimitAttached, 0);
    // A file another program holds waits no longer than the viewer's own
    // reads do: the query then reads a copy, as they do.
    sqlite.sqlite3_busy_timeout(*db, QueryBusyTimeoutMs);
    if (sqlite.sqlite3_db_config) {
        sqlite.sqlite3_db_config(*db, DbConfigEnableLoadExtension, 0, nullptr);
        sqlite.sqlite3_db_config(*db, SqliteDbConfigDefensive, 1, nullptr);
    }
    return SqliteOk;
}

QueryCheck CheckQuery(sqlite3* db, const std::string& sqlUtf8)
{
    if (!db)
        return Refused(ReadingOnlyMessage);
    const char* text = sqlUtf8.c_str();
    const char* end = text + sqlUtf8.size();
    const char* start = text;
    Statement statement;
    const char* tail = nullptr;
    // Empty statements (a lone semicolon, a comment) before the query are
    // passed over.
    while (!statement.handle) {
        if (start >= end)
            return Refused(ReadingOnlyMessage);
        const int result = sqlite.sqlite3_prepare_v2(db, start, static_cast<int>(end - start), &statement.handle, &tail);
        if (result != SqliteOk)
            return PrepareFailed(db, result);
        if (!tail || tail <= start)
            return Refused(ReadingOnlyMessage);
        if (!statement.handle)
            start = tail;
    }
    for (const char* rest = tail; rest < end;) {
        Statement next;
        const char* nextTail = nullptr;
        const int result = sqlite.sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &next.handle, &nextTail);
        // Whatever follows that is not empty, runnable or not, is a second
        // statement.
        if (next.handle || result != SqliteOk)
            return Refused(OneStatementMessage, static_cast<int>(rest - text));
        if (!nextTail || nextTail <= rest)
            break;
        rest = nextTail;
    }
    if (!sqlite.sqlite3_stmt_readonly(statement.handle) || sqlite.sqlite3_column_count(statement.handle) == 0)
        return Refused(ReadingOnlyMessage);

    QueryCheck check;
    check.ok = true;
    std::string_view first(start, static_cast<size_t>(tail - start));
    while (!first.empty() && (IsBlank(first.back()) || first.back() == ';'))
        first.remove_suffix(1);
    check.statement.assign(first);
    const std::string_view word = FirstWord(first);
    check.wrappable = !WordIs(word, "PRAGMA") && !WordIs(word, "EXPLAIN");
    return check;
}

CatalogueEntry QueryEntry(const QueryCheck& check)
{
    CatalogueEntry entry;
    entry.plainQuery = check.statement;
    entry.query = true;
    entry.wrappable = check.wrappable;
    std::wstring line;
    for (wchar_t c : Utf8ToWide(check.statement.c_str(), -1)) {
        const bool blank = c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != L' ')
            line += L' ';
    }
    if (line.size() > LabelCharacters)
        line = line.substr(0, LabelCharacters) + L"...";
    entry.label = L"[query] " + line;
    return entry;
}

void EndQueryRun(sqlite3* db)
{
    if (!db || sqlite.sqlite3_get_autocommit(db))
        return;
    // The authorizer refuses ROLLBACK as it refuses every transaction.
    sqlite.sqlite3_set_authorizer(db, nullptr, nullptr);
    Statement rollback;
    if (Prepare(rollback, db, "ROLLBACK"))
        sqlite.sqlite3_step(rollback.handle);
    Finalize(rollback);
    sqlite.sqlite3_set_authorizer(db, Authorize, nullptr);
}

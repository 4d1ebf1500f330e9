#include "db/table_schema.h"

#include <array>
#include <cctype>
#include <vector>

#include "db/statement.h"

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }

bool SameWord(std::string_view word, std::string_view upper)
{
    if (word.size() != upper.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i])
            return false;
    return true;
}

// The bare words of an SQL text in order. Quoted names, string literals and
// comments are skipped whole, so a column called "on conflict replace" or a
// default of 'replace' is no clause.
std::vector<std::string_view> BareWords(std::string_view sql)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    auto skipPast = [&](char close) {
        // A doubled quote inside stands for one; it is just skipped twice.
        const size_t end = sql.find(close, i + 1);
        i = end == std::string_view::npos ? sql.size() : end + 1;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            skipPast(c);
        } else if (c == '[') {
            skipPast(']');
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (IsWordChar(c)) {
            const size_t start = i;
            while (i < sql.size() && IsWordChar(sql[i]))
                ++i;
            words.push_back(sql.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return words;
}

struct ShadowSuffixes {
    std::string_view module;
    std::array<std::string_view, 5> suffixes;
};

// The tables each module makes beside its virtual table X, named X_suffix.
constexpr ShadowSuffixes ModuleShadows[] = {
    {"fts5", {"_data", "_idx", "_content", "_docsize", "_config"}},
    {"fts4", {"_content", "_segments", "_segdir", "_docsize", "_stat"}},
    {"fts3", {"_content", "_segments", "_segdir", "_docsize", "_stat"}},
    {"rtree", {"_node", "_parent", "_rowid"}},
    {"rtree_i32", {"_node", "_parent", "_rowid"}},
};

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (suffix.empty() || text.size() <= suffix.size())
        return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i])
            return false;
    return true;
}

// SQLite itself knows its shadow tables, but only when the engine holds the
// module: PRAGMA table_list says "shadow" then (3.37 and later). An engine
// without the pragma fails to prepare this; one without the module says
// "table". Both are answered by the names below.
bool EngineCallsItShadow(sqlite3* db, const std::string& table)
{
    Statement statement;
    if (!Prepare(statement, db, "SELECT type FROM pragma_table_list(?1, 'main')"))
        return false;
    BindText(statement.handle, 1, table);
    while (sqlite.sqlite3_step(statement.handle) == SqliteRow) {
        const auto* type = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(statement.handle, 0));
        if (type && std::string_view(type) == "shadow")
            return true;
    }
    return false;
}

// X_suffix where X is a virtual table of the module that makes that suffix.
// The name alone is never enough: a "docs_history" beside an index "docs"
// is the user's own table.
bool NamedAsShadowOfItsModule(sqlite3* db, const std::string& table)
{
    for (const ShadowSuffixes& module : ModuleShadows) {
        for (std::string_view suffix : module.suffixes) {
            if (!EndsWithNoCase(table, suffix))
                continue;
            const std::string owner = table.substr(0, table.size() - suffix.size());
            if (VirtualTableModule(TableSql(db, owner)) == module.module)
                return true;
        }
    }
    return false;
}

}  // namespace

bool DeclaresReplaceConflict(std::string_view createSql)
{
    const std::vector<std::string_view> words = BareWords(createSql);
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (SameWord(words[i], "CONFLICT") && SameWord(words[i + 1], "REPLACE"))
            return true;
    return false;
}

std::string TableSql(sqlite3* db, const std::string& table)
{
    Statement statement;
    if (!Prepare(statement, db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"))
        return {};
    BindText(statement.handle, 1, table);
    if (sqlite.sqlite3_step(statement.handle) != SqliteRow)
        return {};
    const auto* sql = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(statement.handle, 0));
    return sql ? sql : "";
}

std::string VirtualTableModule(std::string_view createSql)
{
    const std::vector<std::string_view> words = BareWords(createSql);
    if (words.size() < 3 || !SameWord(words[0], "CREATE") || !SameWord(words[1], "VIRTUAL") ||
        !SameWord(words[2], "TABLE"))
        return {};
    // The table's own name may be a bare word too, but never USING: that is
    // a keyword, so the first bare USING starts the module's name.
    for (size_t i = 3; i + 1 < words.size(); ++i) {
        if (SameWord(words[i], "USING")) {
            std::string module(words[i + 1]);
            for (char& c : module)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return module;
        }
    }
    return {};
}

bool IsShadowTable(sqlite3* db, const std::string& table)
{
    // Without a virtual table there are no shadow tables, and most files have
    // none: one look at the schema spares the pragma, which compiles every
    // view of the file.
    Statement any;
    if (!Prepare(any, db,
                 "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%' LIMIT 1") ||
        sqlite.sqlite3_step(any.handle) != SqliteRow)
        return false;
    return NamedAsShadowOfItsModule(db, table) || EngineCallsItShadow(db, table);
}

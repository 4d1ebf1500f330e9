#include "db/catalogue.h"

#include <cstring>

#include "db/private_copy.h"
#include "db/render.h"
#include "db/statement.h"
#include "db/text.h"

namespace {

// LIKE folds ASCII case and its underscore matches any one character, so this
// also hides user tables such as SQLiteData; a table named just "sqlite" stays.
const char CatalogueQuery[] =
    "SELECT type, name FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' "
    "ORDER BY type, name COLLATE NOCASE";

const char SchemaQuery[] = "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY type, name";

const char* ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(statement, column));
    return text ? text : "";
}

CatalogueEntry EntryFor(const char* type, const char* name)
{
    const bool isView = std::strcmp(type, "view") == 0;
    const std::string quoted = QuoteIdentifier(name);
    CatalogueEntry entry;
    entry.label = (isView ? L"[view] " : L"[table] ") + Utf8ToWide(name, -1);
    entry.plainQuery = "SELECT * FROM " + quoted;
    if (std::strcmp(type, "table") == 0) {
        entry.rowidQuery = "SELECT rowid, * FROM " + quoted;
        entry.tableName = name;
    }
    return entry;
}

}  // namespace

std::vector<CatalogueEntry> ReadCatalogue(sqlite3* db, int* failure)
{
    std::vector<CatalogueEntry> catalogue;
    {
        // A step that fails part way keeps what was read so far; a query
        // that cannot be prepared leaves only the schema entry. Either way
        // the error shows when an entry is loaded.
        Statement statement;
        int result = PrepareCode(statement, db, CatalogueQuery);
        if (result == SqliteOk) {
            while ((result = sqlite.sqlite3_step(statement.handle)) == SqliteRow)
                catalogue.push_back(EntryFor(ColumnText(statement.handle, 0), ColumnText(statement.handle, 1)));
        }
        if (failure)
            *failure = result == SqliteDone ? SqliteOk : FailureCode(db, result);
    }
    catalogue.push_back({L"[schema] sqlite_master", SchemaQuery, {}, {}});
    return catalogue;
}

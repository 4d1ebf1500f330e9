#include "db/cell_fetch.h"

#include <windows.h>

#include <algorithm>

#include "db/catalogue.h"
#include "db/render.h"
#include "db/statement.h"
#include "db/text.h"

namespace {

// The decoder turns undecodable bytes into U+FFFD without saying so; a text
// that encodes back to exactly the bytes read lost nothing on the way.
bool DecodedExactly(const std::wstring& text, const char* bytes, int count)
{
    if (text.find(L'\0') != std::wstring::npos)
        return false;
    if (count <= 0)
        return text.empty();
    const int units = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (size != count)
        return false;
    std::string encoded(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, encoded.data(), size, nullptr, nullptr);
    return std::equal(encoded.begin(), encoded.end(), bytes);
}

}  // namespace

bool FetchCell(sqlite3* db, const CatalogueEntry& entry, int64_t rowId, const std::wstring& columnName,
               CellDetail& detail)
{
    if (entry.tableName.empty())
        return false;
    const std::string sql = "SELECT " + QuoteIdentifier(WideToUtf8(columnName.c_str())) + " FROM " +
                            QuoteIdentifier(entry.tableName) + " WHERE rowid=?";
    Statement statement;
    if (!Prepare(statement, db, sql))
        return false;
    sqlite3_stmt* const handle = statement.handle;
    sqlite.sqlite3_bind_int64(handle, 1, rowId);
    if (sqlite.sqlite3_step(handle) != SqliteRow)
        return false;

    detail.type = sqlite.sqlite3_column_type(handle, 0);
    detail.displayText = RenderColumnValue(handle, 0);
    switch (detail.type) {
    case SqliteNull:
        detail.exact = true;
        break;
    case SqliteBlob: {
        const int size = sqlite.sqlite3_column_bytes(handle, 0);
        const auto* bytes = static_cast<const char*>(sqlite.sqlite3_column_blob(handle, 0));
        // The same test the grid applies, so a BLOB shown as text is never
        // binary here, and the reverse.
        if (!BlobLooksLikeText(reinterpret_cast<const unsigned char*>(bytes), size)) {
            detail.isBinary = true;
            break;
        }
        detail.fullText = Utf8ToWide(bytes, size);
        detail.exact = DecodedExactly(detail.fullText, bytes, size);
        break;
    }
    default: {
        // INTEGER and FLOAT come back in SQLite's own text form of the number.
        const auto* text = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(handle, 0));
        const int size = sqlite.sqlite3_column_bytes(handle, 0);
        detail.fullText = Utf8ToWide(text, size);
        detail.exact = DecodedExactly(detail.fullText, text, size);
        break;
    }
    }
    return true;
}

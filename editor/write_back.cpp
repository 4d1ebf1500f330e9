#include "editor/write_back.h"

#include <windows.h>

#include <string>

#include "db/cell_fetch.h"
#include "db/render.h"
#include "db/statement.h"
#include "db/table_schema.h"
#include "db/text.h"
#include "db/value_bytes.h"
#include "editor/cell_dialog.h"
#include "editor/save_value.h"
#include "editor/typed_value.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"

namespace {

constexpr wchar_t WritingQuestion[] = L"Open the database for writing?\nChanges are saved to the file immediately.";
constexpr wchar_t RowGoneMessage[] = L"The row no longer exists in the file; nothing was written.";
constexpr wchar_t UpdateFailedCaption[] = L"Tessaline - update failed";
// A larger BLOB is shown as hex only: the codecs would hold it in memory
// once more while they decode it.
constexpr size_t LargestPictureBytes = 64u << 20;

enum class Change { None, Text, Null };

// The cell the command works on, taken before the dialog: the dialog
// disables the Lister, so nothing can change them while it is open.
struct EditTarget {
    size_t row = 0;  // index into rows and rowIds
    size_t column = 0;
    std::wstring columnName;
    std::string tableName;  // empty when the entry is not a table
};

Change ChangeOf(int endCode, const CellDetail& detail, const CellDialogData& data)
{
    if (endCode == CellDialogOk) {
        // A NULL has no text to compare with: OK makes it a text, even empty.
        if (detail.type == SqliteNull || data.text != detail.fullText)
            return Change::Text;
    } else if (endCode == CellDialogSetNull && detail.type != SqliteNull) {
        return Change::Null;
    }
    return Change::None;
}

std::wstring TitleOf(const std::wstring& columnName, bool readOnly, const CellDetail& detail)
{
    if (readOnly)
        return columnName + L" (read-only)";
    if (detail.type == SqliteNull)
        return columnName + L" (NULL)";
    return columnName;
}

// The read-write connection, opened after the user agreed. False when there
// is none, or when the viewer was closed meanwhile.
bool OpenForWriting(ViewerInstance& viewer)
{
    if (viewer.writeDb)
        return true;
    int answer = 0;
    if (!AskInModalCall(viewer, WritingQuestion, L"Tessaline", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, &answer) ||
        answer != IDYES)
        return false;

    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE: a file that vanished is not made anew.
    if (sqlite.sqlite3_open_v2(viewer.filePath.c_str(), &db, SqliteOpenReadWrite, SystemVfsName()) != SqliteOk) {
        const std::wstring message =
            db ? Utf8ToWide(sqlite.sqlite3_errmsg(db), -1) : std::wstring(L"Cannot open database for writing");
        if (db)
            sqlite.sqlite3_close(db);
        AskInModalCall(viewer, message.c_str(), L"Tessaline", MB_OK | MB_ICONERROR);
        return false;
    }
    sqlite.sqlite3_busy_timeout(db, 3000);
    // The engine then refuses writes into the tables an index keeps for
    // itself, even where the viewer did not recognise one.
    if (sqlite.sqlite3_db_config) {
        int enabled = 0;
        sqlite.sqlite3_db_config(db, SqliteDbConfigDefensive, 1, &enabled);
    }
    viewer.writeDb = db;
    return true;
}

void BindNewValue(sqlite3_stmt* statement, Change change, const CellDetail& detail, const std::wstring& text)
{
    if (change == Change::Null) {
        sqlite.sqlite3_bind_null(statement, 1);
        return;
    }
    // Over a number, what reads as a number is given as one; everything else
    // goes in as text and the column's affinity has the last word.
    if ((detail.type == SqliteInteger || detail.type == SqliteFloat) && !text.empty()) {
        const TypedValue value = ReadTypedValue(text);
        if (value.kind == TypedValue::Kind::Integer) {
            sqlite.sqlite3_bind_int64(statement, 1, value.integer);
            return;
        }
        if (value.kind == TypedValue::Kind::Double) {
            sqlite.sqlite3_bind_double(statement, 1, value.real);
            return;
        }
    }
    BindText(statement, 1, WideToUtf8(text.c_str()));
}

// The UPDATE; an empty result means it went through.
std::wstring WriteValue(ViewerInstance& viewer, const EditTarget& target, Change change, const CellDetail& detail,
                        const std::wstring& text, int* changedRows)
{
    // A table that resolves conflicts by REPLACE would answer a value
    // another row holds by deleting that row. The statement's own clause
    // overrides the table's, so the clash fails instead. Only then: it would
    // also override the OR REPLACE of the table's triggers, which their
    // author meant to work.
    const bool replaces = DeclaresReplaceConflict(TableSql(viewer.writeDb, target.tableName));
    const std::string sql = (replaces ? "UPDATE OR ABORT " : "UPDATE ") + QuoteIdentifier(target.tableName) +
                            " SET " + QuoteIdentifier(WideToUtf8(target.columnName.c_str())) + "=? WHERE rowid=?";
    Statement statement;
    if (!Prepare(statement, viewer.writeDb, sql))
        return Utf8ToWide(sqlite.sqlite3_errmsg(viewer.writeDb), -1);
    BindNewValue(statement.handle, change, detail, text);
    sqlite.sqlite3_bind_int64(statement.handle, 2, viewer.rowIds[target.row]);
    if (sqlite.sqlite3_step(statement.handle) != SqliteDone)
        return Utf8ToWide(sqlite.sqlite3_errmsg(viewer.writeDb), -1);
    *changedRows = sqlite.sqlite3_changes(viewer.writeDb);
    return {};
}

// Writing the column that is the table's rowid moves the row to the value
// written; the row is found again by that value. False unless exactly one
// row holds it.
bool FindMovedRow(const ViewerInstance& viewer, const EditTarget& target, Change change, const CellDetail& detail,
                  const std::wstring& text, int64_t* rowid)
{
    const std::string sql = "SELECT rowid FROM " + QuoteIdentifier(target.tableName) + " WHERE " +
                            QuoteIdentifier(WideToUtf8(target.columnName.c_str())) + "=?";
    Statement statement;
    if (!Prepare(statement, viewer.readDb, sql))
        return false;
    BindNewValue(statement.handle, change, detail, text);
    if (sqlite.sqlite3_step(statement.handle) != SqliteRow)
        return false;
    *rowid = sqlite.sqlite3_column_int64(statement.handle, 0);
    return sqlite.sqlite3_step(statement.handle) == SqliteDone;
}

// The row moved to `moved`, which was free in the file, or the UPDATE would
// have failed. Another loaded row can still hold it when another program
// deleted that row after the load: it takes the old rowid, now free as well,
// so that no two loaded rows address the same row and an edit of the stale
// one finds nothing instead of writing into the moved row.
void RepointRow(RowIdArray& rowIds, size_t row, int64_t moved)
{
    const int64_t old = rowIds[row];
    for (size_t other = 0; other < rowIds.size(); ++other) {
        if (other != row && rowIds[other] == moved)
            rowIds[other] = old;
    }
    rowIds[row] = moved;
}

}  // namespace

void EditSelectedCell(ViewerInstance& viewer)
{
    if (!MayRunCommand(viewer))
        return;
    if (!HasValidSelection(viewer))
        return;
    EditTarget target;
    target.row = static_cast<size_t>(viewer.order[static_cast<size_t>(viewer.selRow)]);
    target.column = static_cast<size_t>(viewer.selColumn);
    target.columnName = viewer.columnNames[target.column];
    const bool addressable = IsEntryAddressable(viewer);
    if (addressable)
        target.tableName = viewer.catalogue[static_cast<size_t>(viewer.currentEntry)].tableName;

    CellDetail detail;
    const bool fetched = addressable && FetchEntryCell(viewer, viewer.rowIds[target.row], target.columnName, detail);
    if (!fetched) {
        detail = CellDetail{};
        detail.type = SqliteText;
        detail.fullText = CellString(viewer.rows, target.row, target.column);
    }
    // A text the edit box cannot hold unchanged (a NUL inside, bytes that
    // did not decode, line breaks it would rewrite) is only shown: saving it
    // would cut or replace parts the user never saw.
    const bool readOnly = !fetched || !IsEntryEditable(viewer) || detail.isBinary || !detail.exact ||
                          !EditBoxKeepsLineBreaks(detail.fullText);

    CellDialogData data;
    data.title = TitleOf(target.columnName, readOnly, detail);
    // Only the text as loaded is at hand: the caption says when that is a
    // part of the value.
    if (!fetched && DisplayTextMayBeCut(detail.fullText))
        data.title += L" (first " + std::to_wstring(detail.fullText.size()) + L" characters)";
    data.text = detail.isBinary ? detail.displayText : detail.fullText;
    data.readOnly = readOnly;
    data.allowNull = true;
    data.font = viewer.font;
    data.dark = viewer.dark;
    int pictureType = SqliteNull;
    if (fetched && detail.isBinary &&
        !ReadWholeValue(viewer.readDb, target.tableName, viewer.rowIds[target.row],
                        WideToUtf8(target.columnName.c_str()), LargestPictureBytes, &pictureType, data.pictureBytes))
        data.pictureBytes.clear();
    // NULL has no bytes to save.
    if (detail.type != SqliteNull)
        data.save = [&viewer, &target](HWND dialog) { SaveCellToFile(viewer, target.row, target.column, dialog); };

    // Every modal loop below dispatches the host's messages, and the host may
    // close the viewer in one of them; the record then lives until this call
    // ends, and nothing after a loop may touch it.
    ModalCall modal(viewer);
    const int endCode = ShowCellDialog(GetAncestor(viewer.window, GA_ROOT), data);
    if (modal.ViewerGone())
        return;
    const Change change = ChangeOf(endCode, detail, data);
    if (change == Change::None)
        return;

    if (!OpenForWriting(viewer))
        return;
    int changedRows = 0;
    const std::wstring error = WriteValue(viewer, target, change, detail, data.text, &changedRows);
    if (!error.empty()) {
        AskInModalCall(viewer, error.c_str(), UpdateFailedCaption, MB_OK | MB_ICONERROR);
        return;
    }

    // Read back, so that the grid shows what the file now holds, after the
    // column's affinity had its say.
    CellDetail stored;
    int64_t moved = 0;
    if (FetchEntryCell(viewer, viewer.rowIds[target.row], target.columnName, stored)) {
        ReplaceCell(viewer.rows, target.row, target.column, stored.displayText);
    } else if (changedRows == 0) {
        // Deleted by another program since the entry was loaded: the UPDATE
        // found nothing to change, which SQLite does not count as an error.
        if (!AskInModalCall(viewer, RowGoneMessage, UpdateFailedCaption, MB_OK | MB_ICONERROR))
            return;
    } else if (FindMovedRow(viewer, target, change, detail, data.text, &moved) &&
               FetchEntryCell(viewer, moved, target.columnName, stored)) {
        // Later edits of the row must reach it where it now is.
        RepointRow(viewer.rowIds, target.row, moved);
        ReplaceCell(viewer.rows, target.row, target.column, stored.displayText);
    }
    InvalidateRect(viewer.grid, nullptr, FALSE);
}

/*
 * Composes the texts of the status line and puts them in its window. A text passed to ShowStatus
 * becomes the base, to which ShowCellStatus adds the selected cell's part, so later selection
 * changes can rewrite the line without composing the summary again. EntryStatusText builds that
 * summary from the viewer's state alone, and the progress functions only format a count.
 */
#include "ui/status_line.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

#include "db/sqlite_api.h"
#include "db/text.h"
#include "ui/row_filter.h"
#include "ui/selection.h"
#include "viewer/instance.h"

namespace {

// The doubtful cases are tested first, so a copy made while the file changed is called
// inconsistent whatever its check says. A steady copy in none of the named check states gets the
// time alone.
std::wstring CopyNote(const PrivateCopy& copy)
{
    wchar_t time[16];
    swprintf(time, std::size(time), L"%02u:%02u:%02u", copy.madeAt.wHour, copy.madeAt.wMinute, copy.madeAt.wSecond);
    std::wstring note = L"  |  locked by another program: a copy made at " + std::wstring(time);
    if (!copy.steady || copy.check == CopyCheck::Faulty)
        note += L" while the file was changing; it may be inconsistent";
    else if (copy.check == CopyCheck::NotChecked)
        note += L" (not checked)";
    else if (copy.check == CopyCheck::Due)
        note += L", checking the copy (Esc stops)";  // its entry is shown just before the check
    return note;
}

}  // namespace

void ShowStatus(ViewerInstance& viewer, std::wstring text)
{
    // The base is stored first because ShowCellStatus reads it. With no valid selection that call
    // does nothing, and the plain base set here stays on the line.
    viewer.statusBase = std::move(text);
    SetWindowTextW(viewer.statusLine, viewer.statusBase.c_str());
    ShowCellStatus(viewer);
}

std::wstring EntryStatusText(const ViewerInstance& viewer)
{
    // Every entry read from a copy says so: its rows may be older than
    // those the program holding the file has now.
    const std::wstring note = viewer.copy.Exists() ? CopyNote(viewer.copy) : L"";
    // A query that failed while it stepped keeps the rows it gave; an entry
    // of the file that fails is shown as failed.
    const bool stoppedQuery = IsQueryEntry(viewer, viewer.currentEntry) && !viewer.columnNames.empty();
    // Having column names is what tells a query that had begun to give a result from one that
    // failed outright.
    if (!viewer.lastError.empty() && !stoppedQuery)
        return L"Error: " + viewer.lastError + note;
    std::wstring text = std::to_wstring(RowCount(viewer.rows)) + L" rows";
    std::wstring why;
    if (FilterActive(viewer)) {
        // Wraps the count already made: 12 kept of 500 reads 12 of 500 rows match "abc".
        text = std::to_wstring(viewer.order.size()) + L" of " + text + L" match \"" + viewer.filterText + L"\"";
        // After a load that was cut short, rows not loaded might match too, so the count is marked
        // as covering the loaded ones only.
        if (viewer.loadEnd == LoadEnd::LimitHit || viewer.loadEnd == LoadEnd::MemoryLimitHit ||
            viewer.loadEnd == LoadEnd::Stopped)
            why = L"among the loaded rows";
    }
    const wchar_t* cut = viewer.loadEnd == LoadEnd::LimitHit         ? L"limit reached, more rows exist"
                         : viewer.loadEnd == LoadEnd::Stopped        ? L"stopped, more rows may exist"
                         : viewer.loadEnd == LoadEnd::MemoryLimitHit ? L"memory limit reached, more rows may exist"
                                                                     : nullptr;
    // A negative column means the database did no sorting for this entry.
    const wchar_t* sorted = viewer.databaseOrder.column < 0 ? nullptr
                            : viewer.sqliteOrder              ? L"sorted by the database in SQLite's order"
                                                              : L"sorted by the database";
    // Null parts are skipped and the others joined in this order, giving for example " (among the
    // loaded rows; limit reached, more rows exist)".
    for (const wchar_t* part : {cut, sorted, viewer.sortNote.empty() ? nullptr : viewer.sortNote.c_str()}) {
        if (part)
            why += why.empty() ? part : std::wstring(L"; ") + part;
    }
    if (!why.empty())
        text += L" (" + why + L")";
    text += L", " + std::to_wstring(viewer.columnNames.size()) + L" columns  |  SQLite ";
    text += Utf8ToWide(sqlite.sqlite3_libversion(), -1);
    text += note;
    // An error gets this far only for a query that kept its rows, since other failures returned
    // above.
    if (!viewer.lastError.empty())
        text += L"  |  stopped: " + viewer.lastError;
    return text;
}

void ShowEntryStatus(ViewerInstance& viewer) { ShowStatus(viewer, EntryStatusText(viewer)); }

std::wstring LoadProgressText(size_t rowsRead)
{
    return L"Loading... " + std::to_wstring(rowsRead) + L" rows (Esc stops)";
}

std::wstring SortProgressText(size_t keysRead)
{
    return L"Sorting... " + std::to_wstring(keysRead) + L" rows read (Esc stops)";
}

std::wstring CopyProgressText(uint64_t bytesCopied)
{
    // The shift divides by 1048576 and rounds down, so 5000000 bytes show as 4 MB and anything
    // under one megabyte as 0.
    return L"Copying the locked file... " + std::to_wstring(bytesCopied >> 20) + L" MB (Esc stops)";
}

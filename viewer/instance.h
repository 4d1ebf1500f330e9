// The record behind one viewer window.
//
// One exists per viewer; it lives from a successful ListLoad until
// ListCloseWindow and is reached through the viewer window's GWLP_USERDATA
// slot. It owns the font, both connections and everything loaded; it does not
// own the windows, which are destroyed with the viewer window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "db/catalogue.h"
#include "db/cell_fetch.h"
#include "db/loading.h"
#include "db/private_copy.h"
#include "db/row_store.h"
#include "db/table_schema.h"

struct sqlite3;

// The class of every viewer window; the host and the tests find it by it.
inline constexpr wchar_t ViewerClassName[] = L"TessalineLister";

// The plug-in's own module, kept by DllMain: the instance of its window
// class, controls and dialog.
extern HINSTANCE moduleInstance;

// What a viewer is doing now. Every entry path (the exports, keys, the
// menu, clicks, the table list, the font button) asks MayRunCommand, which
// reads only this.
enum class ViewerState : uint8_t {
    Idle,         // the entry shown is complete: commands may run
    LoadPosted,   // a load waits for the viewer's own posted message
    Loading,      // a load reads rows and delivers messages now and then
    Copying,      // the file, locked by another program, is copied; messages are delivered now and then
    Checking,     // ... and its copy checked, its entry shown whole: the load's last stage, which delivers messages too
    Stopping,     // ... and stops at its next look: Esc, or another entry or file waits
    InModalCall,  // inside the cell dialog, one of its questions, the menu or the font chooser
    Closed,       // closed by the host inside a loop; the record goes when the last loop ends
};

// A load asked for and not begun: the entry of a posted load, or, while a
// load runs, another entry of the table list or another file the host
// switched to (opened already, so that the switch cannot fail after the host
// was told it succeeded).
struct PendingLoad {
    int32_t entry = -1;
    RowOrder order;  // the order the database is to give entry's rows
    sqlite3* db = nullptr;
    std::string path;  // UTF-8, the file of db
};

struct ViewerInstance {
    HWND window = nullptr;      // the viewer's own child window
    HWND tableCombo = nullptr;  // drop-down list of catalogue entries
    HWND grid = nullptr;        // report-mode, owner-data list view
    HWND statusLine = nullptr;  // static text under the grid
    HFONT font = nullptr;       // set on all four controls
    sqlite3* readDb = nullptr;   // read-only connection on filePath, or on its private copy
    sqlite3* writeDb = nullptr;  // read-write, opened on the first confirmed edit
    // Read-only, held to reading, on the file read (or its copy): opened for
    // the query dialog and a query entry, closed when the entry goes.
    sqlite3* queryDb = nullptr;
    bool queryTempCounted = false;  // its temporary data goes to counted files
    std::wstring lastQuery;  // the text of the last query run, as typed
    std::string filePath;        // UTF-8, the user's file also while a copy of it is read
    LOGFONTW logFont{};          // describes font
    HWND fontButton = nullptr;
    HWND filterBox = nullptr;   // edit box in the top bar: the rows shown contain its text
    // The filter applied: the box's text once the user stopped typing (empty:
    // none), and per row of the entry whether one of its cells contains it.
    // Rows keep their answer until the text changes, an edited one too.
    std::wstring filterText;
    std::vector<uint8_t> filterMatches;
    bool defaultFont = true;    // no font chosen by the user: the system's, at the window's DPI
    UINT dpi = 96;              // of the viewer window: every size is scaled to it
    bool dark = false;          // the host asked for dark mode
    bool darkScrollBars = false;  // ... and said the system draws dark scroll bars itself
    COLORREF lightGridColours[3]{};  // the grid's own background, text and text background, kept while dark
    RowIdArray rowIds;  // parallel to rows, only when hasRowIds
    bool hasRowIds = false;
    int32_t currentEntry = -1;  // catalogue index last asked to load
    int32_t selRow = -1;        // display position of the selected cell
    int32_t selColumn = -1;     // data column of the selected cell
    std::wstring statusBase;    // status text of the loaded entry, without the selection
    std::vector<CatalogueEntry> catalogue;
    std::vector<std::wstring> columnNames;  // data columns, rowid excluded
    RowStore rows;                          // display text of every loaded cell, load order
    std::vector<int32_t> order;             // display position -> row index
    // Every loaded row in the order shown, before a filter: what a new filter
    // text narrows without sorting again. A reload by keys gives it itself.
    std::vector<int32_t> wholeOrder;
    int32_t sortColumn = -1;                // data column sorted by; -1 for load order
    bool sortAscending = true;
    LoadEnd loadEnd = LoadEnd::Complete;  // how the last load ended: a limit or a stop leaves rows unread
    // The order the database gave the rows (column -1: the entry's own). The
    // rows are then the first of the whole entry in that order, and order
    // leaves them as they came.
    RowOrder databaseOrder;
    // ... and how: by SQLite's ORDER BY in SQLite's order, the rows coming in
    // the order shown; else by the viewer's own comparison of the column's
    // keys, the load giving `order` itself.
    bool sqliteOrder = false;
    // Why the rows are sorted among those loaded where the database could
    // not sort the whole entry: said in the status line.
    std::wstring sortNote;
    std::wstring lastError;    // SQLite's message for the last load, if it failed
    // SQLite's code for the last read of the file that failed, the catalogue
    // or an entry: it tells whether a copy of the file can be read instead.
    int readFailure = 0;
    // The copy readDb reads when another program holds the file; it is never
    // written, and goes (after readDb is closed) with the file or the viewer.
    PrivateCopy copy;
    // What the viewer is doing now, and what waits to be loaded next.
    ViewerState state = ViewerState::Idle;
    PendingLoad pending;
    uint32_t postedGeneration = 0;  // of the last load posted; an older message does nothing
    int loopDepth = 0;  // the viewer's own loops on the stack: a load and every ModalCall
    // The store a running load fills. Once the first screenful is in it the
    // grid shows its complete rows (RowCount), and order grows with them.
    const RowStore* readingRows = nullptr;
    HGLOBAL clipboardText = nullptr;  // a large copy, handed to the clipboard when asked for
    ViewerInstance* nextLive = nullptr;  // the module's list of live viewers
    bool loadedOnCloseUp = false;  // the table list's last close-up loaded its choice
};

// The window is a viewer window of this plug-in. Any other window's user data
// slot belongs to its own owner (the host keeps its own pointer there), so
// it must never be read as an instance. A destroyed window has no class.
inline bool IsViewerWindow(HWND window)
{
    wchar_t className[std::size(ViewerClassName) + 1];
    const int length = window ? GetClassNameW(window, className, static_cast<int>(std::size(className))) : 0;
    return length == static_cast<int>(std::size(ViewerClassName)) - 1 &&
           std::wmemcmp(className, ViewerClassName, std::size(ViewerClassName) - 1) == 0;
}

// The selected cell is set and still inside the loaded entry. Every command
// on the selected cell asks this first; anything else counts as no cell.
inline bool HasValidSelection(const ViewerInstance& viewer)
{
    return viewer.selRow >= 0 && static_cast<size_t>(viewer.selRow) < viewer.order.size() && viewer.selColumn >= 0 &&
           static_cast<size_t>(viewer.selColumn) < viewer.columnNames.size();
}

// The loaded entry's cells can be addressed by rowid in a table: only then
// can a cell be read again in full.
inline bool IsEntryAddressable(const ViewerInstance& viewer)
{
    return viewer.hasRowIds && viewer.currentEntry >= 0 &&
           static_cast<size_t>(viewer.currentEntry) < viewer.catalogue.size() &&
           !viewer.catalogue[static_cast<size_t>(viewer.currentEntry)].tableName.empty();
}

// A cell of the loaded entry read again in full from the file; false when
// the entry cannot be addressed by rowid or the row is gone.
inline bool FetchEntryCell(const ViewerInstance& viewer, int64_t rowId, const std::wstring& columnName,
                           CellDetail& detail)
{
    return IsEntryAddressable(viewer) &&
           FetchCell(viewer.readDb, viewer.catalogue[static_cast<size_t>(viewer.currentEntry)], rowId, columnName,
                     detail);
}

// ... and written back: unless the table is one an index keeps for itself,
// or what is read is a copy of a file another program holds. The menu words
// its cell item by this.
inline bool IsEntryEditable(const ViewerInstance& viewer)
{
    return !viewer.copy.Exists() && IsEntryAddressable(viewer) &&
           !IsShadowTable(viewer.readDb, viewer.catalogue[static_cast<size_t>(viewer.currentEntry)].tableName);
}

// Entry `index` is a query the user ran.
inline bool IsQueryEntry(const ViewerInstance& viewer, int index)
{
    return index >= 0 && static_cast<size_t>(index) < viewer.catalogue.size() &&
           viewer.catalogue[static_cast<size_t>(index)].query;
}

// The raw schema table's entry: the last before the query entries.
inline int SchemaEntryIndex(const ViewerInstance& viewer)
{
    int index = static_cast<int>(viewer.catalogue.size()) - 1;
    while (index > 0 && viewer.catalogue[static_cast<size_t>(index)].query)
        --index;
    return index;
}

// The connection an entry is read on.
inline sqlite3* EntryConnection(const ViewerInstance& viewer, const CatalogueEntry& entry)
{
    return entry.query ? viewer.queryDb : viewer.readDb;
}

// A load reads rows, copies a locked file or checks the copy, now (and
// delivers messages now and then): Esc and another file stop it.
inline bool LoadRunning(const ViewerInstance& viewer)
{
    return viewer.state == ViewerState::Loading || viewer.state == ViewerState::Copying ||
           viewer.state == ViewerState::Checking || viewer.state == ViewerState::Stopping;
}

// A load runs or waits to start: the entry is not complete.
inline bool LoadUnderWay(const ViewerInstance& viewer)
{
    return viewer.state == ViewerState::LoadPosted || LoadRunning(viewer);
}

// The one question every command asks before it acts (the host's find and
// commands, keys, the menu, header clicks, the table list, the font button,
// the cell dialog): only a viewer that is open, whose entry is complete, and
// that is not inside one of its own loops may run one. The code waiting for
// a modal loop relies on the rows and the order it started with.
inline bool MayRunCommand(const ViewerInstance& viewer) { return viewer.state == ViewerState::Idle; }

// Typing a filter touches neither the file nor the rows, only which of them
// the grid shows: it applies also while a load runs, but not inside a modal
// call, whose code relies on the order it started with.
inline bool MayFilter(const ViewerInstance& viewer)
{
    return viewer.state == ViewerState::Idle || viewer.state == ViewerState::LoadPosted ||
           viewer.state == ViewerState::Loading || viewer.state == ViewerState::Checking ||
           viewer.state == ViewerState::Stopping;
}

// Colours and sizes change at any time the viewer is open, also during a
// load or inside a modal loop: they touch neither the rows nor the file, and
// the host expects a switch of its dark mode to show at once.
inline bool MayChangeLook(const ViewerInstance& viewer) { return viewer.state != ViewerState::Closed; }

// The rows the grid shows: those of the entry being loaded while a load runs.
inline const RowStore& ShownRows(const ViewerInstance& viewer)
{
    return viewer.readingRows ? *viewer.readingRows : viewer.rows;
}

// The instance attached to a viewer window, or null, also for every window
// that is not a viewer window.
inline ViewerInstance* InstanceOf(HWND window)
{
    return IsViewerWindow(window) ? reinterpret_cast<ViewerInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA))
                                  : nullptr;
}

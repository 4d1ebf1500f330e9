#include "ui/entry_load.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "db/loading.h"
#include "db/private_copy.h"
#include "db/read_ahead.h"
#include "db/query.h"
#include "db/sqlite_api.h"
#include "ui/entry_grid.h"
#include "ui/filter.h"
#include "ui/key_order.h"
#include "ui/load_watch.h"
#include "ui/status_line.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"
#include "viewer/query_connection.h"

namespace {

void ForgetEntry(ViewerInstance& viewer, int index)
{
    viewer.columnNames.clear();
    ClearRows(viewer.rows, 0);  // before the next read, so that two entries are never held at once
    viewer.order.clear();
    viewer.wholeOrder.clear();
    // Another entry or file starts unfiltered; the same one, reloaded in
    // another order, keeps its filter for the rows it reads now.
    if (index != viewer.currentEntry)
        ClearFilter(viewer);
    viewer.filterMatches.clear();
    viewer.lastError.clear();
    viewer.sortAscending = true;
    viewer.loadEnd = LoadEnd::Complete;
    viewer.databaseOrder = {};
    viewer.sqliteOrder = false;
    viewer.sortNote.clear();
    viewer.sortColumn = -1;
    ClearGrid(viewer.grid);
    viewer.rowIds.clear();
    viewer.hasRowIds = false;
    viewer.currentEntry = index;
    viewer.selRow = -1;
    viewer.selColumn = -1;
    // The query connection goes with the query entry, and comes back when
    // one is chosen again.
    if (!IsQueryEntry(viewer, index) && !LoadRunning(viewer))
        CloseQueryConnection(viewer);
}

void KeepEntry(ViewerInstance& viewer, LoadedEntry& loaded)
{
    viewer.readFailure = loaded.failureCode;
    viewer.columnNames = std::move(loaded.columnNames);
    viewer.rows = std::move(loaded.rows);
    viewer.hasRowIds = loaded.hasRowIds;
    viewer.rowIds = std::move(loaded.rowIds);
    viewer.loadEnd = loaded.end;
    viewer.lastError = std::move(loaded.error);
}

// A message sent during the load may have moved the list's selection; the
// list names the entry that is shown.
void MatchTableList(const ViewerInstance& viewer)
{
    if (SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0) != viewer.currentEntry)
        SendMessageW(viewer.tableCombo, CB_SETCURSEL, static_cast<WPARAM>(viewer.currentEntry), 0);
}

// The load runs from the viewer's own message, once the caller has returned.
void PostRequest(ViewerInstance& viewer, int index, RowOrder order)
{
    viewer.pending.entry = index;
    viewer.pending.order = order;
    viewer.state = ViewerState::LoadPosted;
    if (!PostMessageW(viewer.window, PostedLoadMessage, ++viewer.postedGeneration, 0))
        LoadEntry(viewer, index, order);
}

bool HasPendingRequest(const ViewerInstance& viewer) { return viewer.pending.db || viewer.pending.entry >= 0; }

// The file could not be read because another program holds it, or because
// it needs a recovery that a read-only connection may not make: a private
// copy of it can be read instead.
bool CopyWanted(const ViewerInstance& viewer) { return !viewer.copy.Exists() && CopyCanRead(viewer.readFailure); }

bool WantsCopy(const ViewerInstance& viewer, const LoadedEntry& loaded)
{
    return !viewer.copy.Exists() && loaded.end == LoadEnd::Failed && CopyCanRead(loaded.failureCode);
}

// While SQLite sorts an entry, its temporary files may take no more than
// the rows may: a sort with a LIMIT keeps whole records in them, and a
// large table of documents would otherwise fill the disk.
struct TempFilesBound {
    explicit TempFilesBound(size_t bytes) { SetTempWriteBound(static_cast<int64_t>(bytes)); }
    ~TempFilesBound() { ClearTempWriteBound(); }
    TempFilesBound(const TempFilesBound&) = delete;
    TempFilesBound& operator=(const TempFilesBound&) = delete;
};

// Reads the entry sorted by `order`: by the viewer's own comparison where the
// entry has rowids, else by SQLite's ORDER BY. Where neither can sort the
// whole entry (too large, a collation or module the engine lacks), the entry
// is read in its own order and sorted among the rows loaded, and the status
// line says why; the next click tries again.
void ReadSorted(ViewerInstance& viewer, sqlite3* db, const CatalogueEntry& entry, RowOrder order, size_t most,
                LoadedEntry& loaded)
{
    std::wstring reason;
    const KeyOrderEnd keyed = ReadInKeyOrder(viewer, entry, order, most, loaded, viewer.wholeOrder, reason);
    if (keyed == KeyOrderEnd::Sorted || keyed == KeyOrderEnd::Stopped || viewer.state != ViewerState::Loading)
        return;
    if (keyed == KeyOrderEnd::NoRowIds) {
        // Data SQLite keeps in memory would never reach the bound.
        const bool counted = entry.query ? viewer.queryTempCounted : KeepTempDataInCountedFiles(db);
        if (!counted) {
            reason = L"the database's sort cannot be bounded";
        } else {
            viewer.sqliteOrder = true;
            const TempFilesBound bound(LoadMemoryLimit());
            LoadLook look = StartLoadLook(viewer, loaded, FirstPageRows(viewer.grid));
            ReadEntry(db, entry, loaded, WatchOf(look), order);
            if (loaded.end != LoadEnd::Failed || WantsCopy(viewer, loaded) || viewer.state != ViewerState::Loading)
                return;
            reason = (loaded.failureCode & 0xFF) == SqliteFull ? L"too large to sort by the database" : loaded.error;
        }
    }
    viewer.databaseOrder = {};
    viewer.wholeOrder.clear();
    viewer.sqliteOrder = false;
    viewer.sortNote = L"sorted among the loaded rows: " + reason;
    loaded = LoadedEntry{};
    LoadLook look = StartLoadLook(viewer, loaded, FirstPageRows(viewer.grid));
    ReadEntry(db, entry, loaded, WatchOf(look));
}

// A query the user ran reads on its own connection, opened on the file read
// (or its copy) when the query entry is chosen. What it sorts or groups in
// temporary files may take no more than its rows may; a transaction it left
// open ends with it.
void ReadQuery(ViewerInstance& viewer, const CatalogueEntry& entry, RowOrder order, size_t most,
               LoadedEntry& loaded)
{
    const int opened = OpenViewerQueryConnection(viewer);
    if (opened != SqliteOk) {
        loaded.end = LoadEnd::Failed;
        loaded.error = QueryConnectionError(opened);
        loaded.failureCode = opened;
        return;
    }
    sqlite3* db = viewer.queryDb;
    if (order.column >= 0) {
        ReadSorted(viewer, db, entry, order, most, loaded);
    } else {
        const TempFilesBound bound(LoadMemoryLimit());
        LoadLook look = StartLoadLook(viewer, loaded, FirstPageRows(viewer.grid));
        ReadEntry(db, entry, loaded, WatchOf(look));
    }
    // A close during the read left the connection to the record's end.
    if (viewer.state != ViewerState::Closed)
        EndQueryRun(db);
}

// Reads entry `index` in the order asked for and shows it, unless a request
// made during the read stopped it: the next read then forgets it at once.
// False when the viewer was closed meanwhile.
bool ReadAndShowEntry(ViewerInstance& viewer, int index, RowOrder order)
{
    // A table cut by the memory limit is sorted into as many rows as it
    // held: those of the new order take about as much.
    const size_t most = viewer.loadEnd == LoadEnd::MemoryLimitHit && RowCount(viewer.rows) > 0
                            ? std::min(RowCount(viewer.rows), LoadRowLimit())
                            : LoadRowLimit();
    ForgetEntry(viewer, index);
    LoadedEntry loaded;
    if (index >= 0 && static_cast<size_t>(index) < viewer.catalogue.size()) {
        if (order.column >= 0) {
            // The header shows the order asked for from the first rows on.
            viewer.databaseOrder = order;
            viewer.sortColumn = order.column;
            viewer.sortAscending = order.ascending;
        }
        // The read delivers the host's messages like a modal loop, and the
        // host may close the viewer from one of them.
        viewer.state = ViewerState::Loading;
        ModalCall modal(viewer, false);
        const CatalogueEntry& entry = viewer.catalogue[static_cast<size_t>(index)];
        if (entry.query) {
            ReadQuery(viewer, entry, order, most, loaded);
        } else if (order.column >= 0) {
            ReadSorted(viewer, viewer.readDb, entry, order, most, loaded);
        } else {
            LoadLook look = StartLoadLook(viewer, loaded, FirstPageRows(viewer.grid));
            ReadEntry(viewer.readDb, entry, loaded, WatchOf(look), order);
        }
        if (!modal.ViewerGone())
            viewer.state = ViewerState::Idle;
        // A read that only a copy can make is not shown: the copy follows.
        if (modal.ViewerGone() || HasPendingRequest(viewer) || WantsCopy(viewer, loaded)) {
            // The rows the grid was shown go with `loaded`: it must not ask
            // for them again, also while a closed viewer's window lingers.
            viewer.readingRows = nullptr;
            viewer.order.clear();
            if (viewer.window)
                SendMessageW(viewer.grid, LVM_SETITEMCOUNT, 0, 0);
            if (!modal.ViewerGone())
                viewer.readFailure = loaded.failureCode;
            return !modal.ViewerGone();
        }
    }
    // The grid's rows lie where they lay: moving the store moves no text.
    const bool shown = std::exchange(viewer.readingRows, nullptr) != nullptr;
    KeepEntry(viewer, loaded);
    if (shown)
        ShowRestOfEntry(viewer);
    else
        ShowEntry(viewer);
    MatchTableList(viewer);
    return true;
}

// Shows entry `index` with no rows and why.
void ShowUnreadEntry(ViewerInstance& viewer, int index, std::wstring error)
{
    ForgetEntry(viewer, index);
    viewer.loadEnd = LoadEnd::Failed;
    viewer.lastError = std::move(error);
    ShowEntry(viewer);
    MatchTableList(viewer);
}

std::wstring Megabytes(uint64_t bytes) { return std::to_wstring((bytes + (1 << 20) - 1) >> 20); }

enum class CopyStep { Adopted, NotMade, Closed };

// Copies the viewer's file into a private folder and reads the copy from
// then on. On a copy, `index` becomes the entry of the same label, or the
// first; when the copy is not made, the viewer stays on its file, showing
// why (Esc leaves it on the schema entry), unless another file or entry was
// asked for meanwhile.
CopyStep ReadFromPrivateCopy(ViewerInstance& viewer, int& index)
{
    // A catalogue that could not be read holds the schema entry alone: the
    // user chose nothing, and the copy shows its first entry.
    const std::wstring label = viewer.catalogue.size() > 1 && index >= 0 &&
                                       static_cast<size_t>(index) < viewer.catalogue.size()
                                   ? viewer.catalogue[static_cast<size_t>(index)].label
                                   : L"";
    ForgetEntry(viewer, index);
    viewer.readFailure = SqliteOk;
    PrivateCopy copy;
    sqlite3* db = nullptr;
    CopyOutcome outcome;
    // Nothing reads the file while it is copied, and a viewer closed
    // meanwhile then holds it no longer.
    sqlite3* original = std::exchange(viewer.readDb, nullptr);
    {
        // The copy delivers the host's messages like a load.
        viewer.state = ViewerState::Copying;
        ModalCall modal(viewer, false);
        CopyLook look = StartCopyLook(viewer);
        outcome = MakePrivateCopy(viewer.filePath, WatchOf(look), copy, &db);
        if (modal.ViewerGone()) {
            // The connection goes before the copy's folder can.
            if (db)
                sqlite.sqlite3_close(db);
            sqlite.sqlite3_close(original);
            return CopyStep::Closed;
        }
        viewer.state = ViewerState::Idle;
    }
    if (outcome.end == CopyEnd::Made) {
        AdoptFile(viewer, db, viewer.filePath, true);
        sqlite.sqlite3_close(original);
        viewer.copy = std::move(copy);
        index = 0;
        for (size_t i = 0; i < viewer.catalogue.size(); ++i) {
            if (viewer.catalogue[i].label == label)
                index = static_cast<int>(i);
        }
        MatchTableList(viewer);
        return CopyStep::Adopted;
    }
    viewer.readDb = original;
    if (HasPendingRequest(viewer))
        return CopyStep::NotMade;
    std::wstring error = L"database is locked (";
    if (outcome.end == CopyEnd::Stopped) {
        index = SchemaEntryIndex(viewer);
        error += L"copy stopped)";
    } else if (outcome.end == CopyEnd::TooLarge) {
        error += L"too large to copy: " + Megabytes(outcome.bytes) + L" MB)";
    } else {
        error += L"cannot copy: " + outcome.error + L")";
    }
    ShowUnreadEntry(viewer, index, std::move(error));
    return CopyStep::NotMade;
}

// Runs quick_check on the copy the viewer reads, once its entry is shown: on
// a large file it takes seconds, which the user spends with the rows. It is
// the load's last stage, which Esc, another entry or file and a close stop
// like the rest; stopped for another entry, it runs again after that one's
// load. An Esc that stopped the rows stopped the load before its check.
// False when the viewer was closed meanwhile.
bool CheckShownCopy(ViewerInstance& viewer)
{
    if (viewer.loadEnd == LoadEnd::Stopped) {
        viewer.copy.check = CopyCheck::NotChecked;
        ShowEntryStatus(viewer);
        return true;
    }
    viewer.state = ViewerState::Checking;
    ModalCall modal(viewer, false);
    UpdateWindow(viewer.statusLine);  // it says so already: the entry was shown with the check due
    CheckLook look = StartCheckLook(viewer);
    const CopyCheck found = CheckPrivateCopy(viewer.readDb, WatchOf(look));
    if (modal.ViewerGone())
        return false;
    viewer.state = ViewerState::Idle;
    if (HasPendingRequest(viewer))
        return true;
    viewer.copy.check = found == CopyCheck::Due ? CopyCheck::NotChecked : found;
    ShowEntryStatus(viewer);
    return true;
}

}  // namespace

void FillTableList(ViewerInstance& viewer)
{
    SendMessageW(viewer.tableCombo, CB_RESETCONTENT, 0, 0);
    for (const CatalogueEntry& entry : viewer.catalogue)
        SendMessageW(viewer.tableCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.label.c_str()));
    SendMessageW(viewer.tableCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(QueryListItem));
    SendMessageW(viewer.tableCombo, CB_SETCURSEL, 0, 0);
}

void AdoptFile(ViewerInstance& viewer, sqlite3* db, std::string pathUtf8, bool keepQueries)
{
    if (viewer.readDb)
        sqlite.sqlite3_close(viewer.readDb);
    viewer.readDb = db;
    CloseQueryConnection(viewer);
    std::vector<CatalogueEntry> queries;
    for (CatalogueEntry& entry : viewer.catalogue) {
        if (keepQueries && entry.query)
            queries.push_back(std::move(entry));
    }
    // The next edit must ask again and write to the new file, never the old.
    if (viewer.writeDb) {
        sqlite.sqlite3_close(viewer.writeDb);
        viewer.writeDb = nullptr;
    }
    // A copy read so far goes now that its connection is closed.
    viewer.copy = PrivateCopy{};
    // A copy of the same file keeps the filter with its query entries.
    if (!keepQueries)
        ClearFilter(viewer);
    viewer.filePath = std::move(pathUtf8);
    viewer.catalogue = ReadCatalogue(viewer.readDb, &viewer.readFailure);
    for (CatalogueEntry& entry : queries)
        viewer.catalogue.push_back(std::move(entry));
    FillTableList(viewer);
}

void PostLoad(ViewerInstance& viewer, int index)
{
    ForgetEntry(viewer, index);
    MatchTableList(viewer);
    PostRequest(viewer, index, {});
}

void PostReload(ViewerInstance& viewer, RowOrder order)
{
    PostRequest(viewer, viewer.currentEntry, order);
}

void RunPostedLoad(ViewerInstance& viewer, uint32_t generation)
{
    if (generation != viewer.postedGeneration || viewer.state != ViewerState::LoadPosted)
        return;
    // A load of a file is when copies that an ended process left are found.
    SweepStalePrivateCopies();
    if (LoadEntry(viewer, viewer.pending.entry, viewer.pending.order) && GetFocus() == viewer.window)
        SetFocus(viewer.grid);
}

bool LoadEntry(ViewerInstance& viewer, int index, RowOrder order)
{
    switch (viewer.state) {
    case ViewerState::LoadPosted:
        // Loaded now, in place of the one that waits to start.
        viewer.pending.entry = -1;
        viewer.pending.order = {};
        viewer.state = ViewerState::Idle;
        break;
    case ViewerState::Loading:
    case ViewerState::Checking:
    case ViewerState::Stopping:
        // A choice made while a load runs (messages are delivered meanwhile)
        // stops that load; the choice is loaded once it has unwound.
        viewer.pending.entry = index;
        viewer.pending.order = order;
        viewer.state = ViewerState::Stopping;
        return true;
    case ViewerState::InModalCall:
    case ViewerState::Copying:
        // The code waiting for the loop (the cell dialog) relies on the rows
        // it started with, so nothing is loaded; a copy is read once made.
        MatchTableList(viewer);
        return true;
    case ViewerState::Closed:
        return false;
    case ViewerState::Idle:
        break;
    }
    for (;;) {
        if (CopyWanted(viewer)) {
            const CopyStep step = ReadFromPrivateCopy(viewer, index);
            if (step == CopyStep::Closed || (step == CopyStep::Adopted && !ReadAndShowEntry(viewer, index, order)))
                return false;
        } else if (!ReadAndShowEntry(viewer, index, order)) {
            return false;
        }
        if (!HasPendingRequest(viewer) && viewer.copy.CheckDue() && !CheckShownCopy(viewer))
            return false;
        if (viewer.pending.db) {
            // The host switched files: a choice in the old list is void.
            PendingLoad next = std::exchange(viewer.pending, PendingLoad{});
            AdoptFile(viewer, next.db, std::move(next.path));
            index = 0;
            order = {};
        } else if (viewer.pending.entry >= 0) {
            index = std::exchange(viewer.pending.entry, -1);
            order = std::exchange(viewer.pending.order, {});
        } else if (!CopyWanted(viewer)) {
            return true;
        }
    }
}

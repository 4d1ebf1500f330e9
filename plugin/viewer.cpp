#include "plugin/viewer.h"

#include <commctrl.h>

#include <memory>

#include "db/catalogue.h"
#include "db/read_ahead.h"
#include "db/sqlite_api.h"
#include "look/dpi.h"
#include "look/theme.h"
#include "plugin/viewer_window.h"
#include "ui/clipboard.h"
#include "ui/control_procedures.h"
#include "ui/entry_load.h"
#include "ui/window.h"
#include "viewer/instance.h"
#include "viewer/live_viewers.h"

bool classRegistered;

namespace {

// A lock another program holds for a moment is waited out; one held for
// longer makes the viewer read a copy of the file instead.
constexpr int ReadBusyTimeoutMs = 250;

// Opens a read-only connection; on failure also closes the handle SQLite may
// have returned anyway, so that nothing leaks.
sqlite3* OpenReadOnly(const std::string& pathUtf8)
{
    sqlite3* db = nullptr;
    if (OpenReadAhead(pathUtf8.c_str(), &db, SqliteOpenReadOnly | SqliteOpenNoMutex) != SqliteOk) {
        if (db)
            sqlite.sqlite3_close(db);
        return nullptr;
    }
    sqlite.sqlite3_busy_timeout(db, ReadBusyTimeoutMs);
    return db;
}

}  // namespace

HWND CreateViewer(HWND parent, const std::string& pathUtf8, int showFlags)
{
    if (!BindSqlite())
        return nullptr;
    if (!HasSqliteSignature(pathUtf8))
        return nullptr;
    if (!classRegistered) {
        // A failed registration is not retried: window creation below then
        // fails for this and every later file.
        RegisterViewerClass();
        classRegistered = true;
    }

    // Until the window holds it, the record is freed on every way out.
    struct Release {
        void operator()(ViewerInstance* viewer) const { DestroyViewer(viewer); }
    };
    std::unique_ptr<ViewerInstance, Release> owned(new ViewerInstance);
    AddLiveViewer(owned.get());
    owned->filePath = pathUtf8;
    owned->readDb = OpenReadOnly(owned->filePath);
    if (!owned->readDb)
        return nullptr;

    RECT client{};
    GetClientRect(parent, &client);
    // Made hidden and shown once its controls, font and layout are in
    // place: a visible window would lay out and paint its controls again at
    // every step, which costs a small file's open a sixth of its time.
    owned->window = CreateWindowExW(0, ViewerClassName, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                                    client.right, client.bottom, parent, nullptr, moduleInstance, nullptr);
    if (!owned->window)
        return nullptr;
    // From here the window owns the record: its last message frees it.
    ViewerInstance* viewer = owned.release();
    SetWindowLongPtrW(viewer->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));

    try {
        viewer->dpi = WindowDpi(viewer->window);
        MakeStartFont(*viewer);
        CreateControls(*viewer);
        SetGridStyles(*viewer);
        InstallControlProcedures(*viewer);
        ApplyShowFlags(*viewer, showFlags);

        // A catalogue or entry that cannot be read does not fail the creation:
        // the viewer shows what it can and the status line says what went wrong.
        viewer->catalogue = ReadCatalogue(viewer->readDb, &viewer->readFailure);
        FillTableList(*viewer);
        // The entry is read once the host's loop runs again: the read
        // delivers the thread's messages, and the host's own code must not
        // run inside its call into the plug-in.
        PostLoad(*viewer, 0);
        ShowWindow(viewer->window, SW_SHOWNA);
    } catch (...) {
        // Out of memory half-way: no half-made viewer is left in the host.
        DestroyWindow(viewer->window);
        return nullptr;
    }

    SetFocus(viewer->grid);
    return viewer->window;
}

void CloseViewer(HWND window)
{
    ViewerInstance* viewer = InstanceOf(window);
    if (!viewer || viewer->loopDepth == 0) {
        DestroyWindow(window);
        return;
    }
    // The host may delete or replace the file as soon as the viewer is
    // closed, so the connections go now. The window only disappears: the
    // loop may have started from inside one of its controls' handlers.
    const bool reading = LoadRunning(*viewer);
    viewer->state = ViewerState::Closed;
    ShowWindow(window, SW_HIDE);
    if (viewer->writeDb)
        sqlite.sqlite3_close(viewer->writeDb);
    viewer->writeDb = nullptr;
    if (viewer->pending.db)
        sqlite.sqlite3_close(viewer->pending.db);
    viewer->pending.db = nullptr;
    // A load under way (or the check of a copy) still steps a statement on
    // readDb: it stops at its next look at the queue, and the connection
    // goes with the record.
    if (reading)
        return;
    if (viewer->readDb)
        sqlite.sqlite3_close(viewer->readDb);
    viewer->readDb = nullptr;
    if (viewer->queryDb)
        sqlite.sqlite3_close(viewer->queryDb);
    viewer->queryDb = nullptr;
    viewer->copy = PrivateCopy{};  // its file is closed now
}

void ReleaseViewersAtUnload()
{
    while (ViewerInstance* viewer = FirstLiveViewer()) {
        if (viewer->window && IsWindow(viewer->window)) {
            RemoveControlProcedures(*viewer);
            SetWindowLongPtrW(viewer->window, GWLP_USERDATA, 0);
            SetWindowLongPtrW(viewer->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        }
        DestroyViewer(viewer);
    }
    UnregisterReadAheadVfs();
}

bool SwitchViewerFile(ViewerInstance& viewer, const std::string& pathUtf8)
{
    if (!HasSqliteSignature(pathUtf8))
        return false;
    sqlite3* db = OpenReadOnly(pathUtf8);
    if (!db)
        return false;
    if (LoadRunning(viewer)) {
        // The connection a load is reading from cannot be closed under it:
        // the load stops, and the call that started it adopts the file.
        // The file is open already, so the switch the host is told of
        // cannot fail later.
        if (viewer.pending.db)
            sqlite.sqlite3_close(viewer.pending.db);
        viewer.pending.db = db;
        viewer.pending.path = pathUtf8;
        viewer.state = ViewerState::Stopping;
        return true;
    }
    AdoptFile(viewer, db, pathUtf8);
    PostLoad(viewer, 0);
    return true;
}

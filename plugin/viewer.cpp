#include "plugin/viewer.h"

#include <commctrl.h>

#include <memory>

#include "db/catalogue.h"
#include "db/sqlite_api.h"
#include "plugin/instance.h"
#include "ui/entry_view.h"
#include "ui/clipboard.h"
#include "ui/column_width.h"
#include "ui/keyboard.h"
#include "ui/row_selection.h"
#include "plugin/viewer_window.h"
#include "ui/window.h"

HINSTANCE moduleInstance;
bool classRegistered;

namespace {

// Every record from its making to DestroyViewer, linked through the records
// themselves: a list that needs no constructor or destructor of its own,
// which matters when it is walked while the module unloads.
ViewerInstance* liveViewers;

void AddLiveViewer(ViewerInstance* viewer)
{
    viewer->nextLive = liveViewers;
    liveViewers = viewer;
}

void RemoveLiveViewer(ViewerInstance* viewer)
{
    for (ViewerInstance** link = &liveViewers; *link; link = &(*link)->nextLive) {
        if (*link == viewer) {
            *link = viewer->nextLive;
            return;
        }
    }
}

}  // namespace

namespace {

// Opens a read-only connection; on failure also closes the handle SQLite may
// have returned anyway, so that nothing leaks.
sqlite3* OpenReadOnly(const std::string& pathUtf8)
{
    sqlite3* db = nullptr;
    if (sqlite.sqlite3_open_v2(pathUtf8.c_str(), &db, SqliteOpenReadOnly, nullptr) != SqliteOk) {
        if (db)
            sqlite.sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

HWND CreateViewer(HWND parent, const std::string& pathUtf8)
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
    owned->window = CreateWindowExW(0, ViewerClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                    client.right, client.bottom, parent, nullptr, moduleInstance, nullptr);
    if (!owned->window)
        return nullptr;
    // From here the window owns the record: its last message frees it.
    ViewerInstance* viewer = owned.release();
    SetWindowLongPtrW(viewer->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));

    try {
        CreateControls(*viewer);
        ApplySavedFont(*viewer);
        SetGridStyles(*viewer);
        // The keyboard hook sees keys first, the row selection last.
        InstallRowSelection(*viewer);
        InstallKeyboardHook(*viewer);
        InstallColumnSizing(*viewer);

        // A catalogue or entry that cannot be read does not fail the creation:
        // the viewer shows what it can and the status line says what went wrong.
        viewer->catalogue = ReadCatalogue(viewer->readDb);
        FillTableList(*viewer);
        LayoutViewer(*viewer);
        // The entry is read once the host's loop runs again: the read
        // delivers the thread's messages, and the host's own code must not
        // run inside its call into the plug-in.
        PostLoad(*viewer, 0);
    } catch (...) {
        // Out of memory half-way: no half-made viewer is left in the host.
        DestroyWindow(viewer->window);
        return nullptr;
    }

    SetFocus(viewer->grid);
    return viewer->window;
}

void DestroyViewer(ViewerInstance* viewer)
{
    RemoveLiveViewer(viewer);
    DropClipboardText(*viewer);
    if (viewer->pendingDb)
        sqlite.sqlite3_close(viewer->pendingDb);
    if (viewer->readDb)
        sqlite.sqlite3_close(viewer->readDb);
    if (viewer->writeDb)
        sqlite.sqlite3_close(viewer->writeDb);
    if (viewer->font)
        DeleteObject(viewer->font);
    // The owned strings and vectors go with the record, in reverse order of
    // declaration.
    delete viewer;
}

void CloseViewer(HWND window)
{
    ViewerInstance* viewer = InstanceOf(window);
    if (!viewer || viewer->modalCalls == 0) {
        DestroyWindow(window);
        return;
    }
    // The host may delete or replace the file as soon as the viewer is
    // closed, so the connections go now. The window only disappears: the
    // modal call may have started from inside one of its controls' handlers.
    viewer->closed = true;
    ShowWindow(window, SW_HIDE);
    if (viewer->writeDb)
        sqlite.sqlite3_close(viewer->writeDb);
    viewer->writeDb = nullptr;
    if (viewer->pendingDb)
        sqlite.sqlite3_close(viewer->pendingDb);
    viewer->pendingDb = nullptr;
    // A load under way still steps a statement on readDb: it stops at its
    // next look at the queue, and the connection goes with the record.
    if (viewer->loading)
        return;
    if (viewer->readDb)
        sqlite.sqlite3_close(viewer->readDb);
    viewer->readDb = nullptr;
}

void FinishViewerWindow(HWND window)
{
    ViewerInstance* viewer = InstanceOf(window);
    if (!viewer)
        return;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    viewer->window = nullptr;
    if (viewer->modalCalls > 0) {
        // Destroyed under a modal call (with the host's window, say): the
        // code after the call must not touch it, and its end frees it.
        viewer->closed = true;
        return;
    }
    DestroyViewer(viewer);
}

ModalCall::ModalCall(ViewerInstance& viewer, bool loopRunsNow) : viewer(&viewer)
{
    if (loopRunsNow)
        PinModuleForLoops();
    ++viewer.modalCalls;
}

ModalCall::~ModalCall()
{
    if (--viewer->modalCalls > 0 || !viewer->closed)
        return;
    if (!viewer->window) {
        DestroyViewer(viewer);
        return;
    }
    // Never destroy the window from here: this may run inside a handler of
    // one of its controls, which would go on with freed state.
    if (!PostMessageW(viewer->window, DestroyClosedViewerMessage, 0, 0))
        DestroyWindow(viewer->window);  // its WM_NCDESTROY frees the record
}

void ReleaseViewersAtUnload()
{
    while (ViewerInstance* viewer = liveViewers) {
        if (viewer->window && IsWindow(viewer->window)) {
            RemoveKeyboardHook(*viewer);
            RemoveColumnSizing(*viewer);
            RemoveRowSelection(*viewer);
            SetWindowLongPtrW(viewer->window, GWLP_USERDATA, 0);
            SetWindowLongPtrW(viewer->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        }
        DestroyViewer(viewer);
    }
}

bool SwitchViewerFile(ViewerInstance& viewer, const std::string& pathUtf8)
{
    if (!HasSqliteSignature(pathUtf8))
        return false;
    sqlite3* db = OpenReadOnly(pathUtf8);
    if (!db)
        return false;
    if (viewer.loading) {
        // The connection a load is reading from cannot be closed under it:
        // the load stops, and the call that started it adopts the file.
        // The file is open already, so the switch the host is told of
        // cannot fail later.
        if (viewer.pendingDb)
            sqlite.sqlite3_close(viewer.pendingDb);
        viewer.pendingDb = db;
        viewer.pendingPath = pathUtf8;
        viewer.stopRequested = true;
        return true;
    }
    AdoptFile(viewer, db, pathUtf8);
    PostLoad(viewer, 0);
    return true;
}

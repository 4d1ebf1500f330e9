#include "plugin/instance.h"

#include "db/sqlite_api.h"

HINSTANCE moduleInstance;

namespace {

// Every record from its making to DestroyViewer, linked through the records
// themselves: a list that needs no constructor or destructor of its own,
// which matters when it is walked while the module unloads.
ViewerInstance* liveViewers;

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

void AddLiveViewer(ViewerInstance* viewer)
{
    viewer->nextLive = liveViewers;
    liveViewers = viewer;
}

ViewerInstance* FirstLiveViewer() { return liveViewers; }

void DestroyViewer(ViewerInstance* viewer)
{
    RemoveLiveViewer(viewer);
    if (viewer->clipboardText)
        GlobalFree(viewer->clipboardText);
    if (viewer->pending.db)
        sqlite.sqlite3_close(viewer->pending.db);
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

ModalCall::ModalCall(ViewerInstance& viewer, bool loopRunsNow) : viewer(&viewer)
{
    if (loopRunsNow)
        PinModuleForLoops();
    // A load keeps its own state; the loops commands start begin from Idle.
    if (viewer.state == ViewerState::Idle)
        viewer.state = ViewerState::InModalCall;
    ++viewer.loopDepth;
}

ModalCall::~ModalCall()
{
    if (--viewer->loopDepth > 0)
        return;
    if (viewer->state == ViewerState::InModalCall) {
        viewer->state = ViewerState::Idle;
        return;
    }
    if (viewer->state != ViewerState::Closed)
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

bool AskInModalCall(ViewerInstance& viewer, const wchar_t* text, const wchar_t* caption, UINT flags, int* answer)
{
    HWND owner = GetAncestor(viewer.window, GA_ROOT);
    ModalCall modal(viewer);
    const int result = MessageBoxW(owner, text, caption, flags);
    if (answer)
        *answer = result;
    return !modal.ViewerGone();
}

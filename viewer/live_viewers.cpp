#include "viewer/live_viewers.h"

#include "db/sqlite_api.h"
#include "viewer/instance.h"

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
    if (viewer->queryDb)
        sqlite.sqlite3_close(viewer->queryDb);
    if (viewer->font)
        DeleteObject(viewer->font);
    // The owned strings and vectors go with the record, in reverse order of
    // declaration.
    delete viewer;
}

void FinishViewerWindow(HWND window)
{
    ViewerInstance* viewer = InstanceOf(window);
    if (!viewer)
        return;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    viewer->window = nullptr;
    if (viewer->loopDepth > 0) {
        // Destroyed inside one of its loops (with the host's window, say):
        // the code after the loop must not touch it, and its end frees it.
        viewer->state = ViewerState::Closed;
        return;
    }
    DestroyViewer(viewer);
}

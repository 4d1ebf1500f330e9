#include "viewer/modal_call.h"

#include "viewer/live_viewers.h"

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

#include "ui/load_watch.h"

#include "plugin/instance.h"

namespace {

// The queue is looked at this often: an Esc takes effect within this time,
// and the cost of looking stays far below anything the load itself does.
constexpr ULONGLONG LookEveryMs = 25;

// A load that ends sooner than this shows no progress at all; after it the
// count is refreshed a few times a second.
constexpr ULONGLONG ProgressAfterMs = 500;
constexpr ULONGLONG ProgressEveryMs = 250;

// Takes every key press waiting for the window out of the queue and tells
// whether Esc was among them. The Esc is consumed: it stops the load and
// must not also reach the keyboard handling, which would pass it to the host
// and close the Lister. Other keys are dropped too; they were typed at a
// table the user had not seen yet, and only one message can be looked at
// without taking it.
bool TakeEscape(HWND window)
{
    bool escape = false;
    MSG message;
    while (PeekMessageW(&message, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
        if (message.wParam == VK_ESCAPE)
            escape = true;
    }
    return escape;
}

void ShowLoadProgress(const ViewerInstance& viewer, size_t rowsRead)
{
    const std::wstring text = LoadProgressText(rowsRead);
    SetWindowTextW(viewer.statusLine, text.c_str());
    // The host's thread delivers no paint messages until the load is done.
    UpdateWindow(viewer.statusLine);
}

bool LookDuringLoad(void* context, size_t rowsRead)
{
    LoadLook& look = *static_cast<LoadLook*>(context);
    const ViewerInstance& viewer = *look.viewer;
    if (viewer.closed)
        return true;
    const ULONGLONG now = GetTickCount64();
    if (now < look.nextLook)
        return false;
    look.nextLook = now + LookEveryMs;

    // Looking also delivers what other threads send meanwhile; the viewer's
    // handlers ignore commands while it loads, but the host may close it.
    const bool escape = TakeEscape(viewer.grid);
    if (viewer.closed)
        return true;
    if (TakeEscape(viewer.tableCombo) || escape || viewer.closed || viewer.stopRequested)
        return true;

    if (now - look.started >= ProgressAfterMs && now >= look.nextProgress) {
        look.nextProgress = now + ProgressEveryMs;
        ShowLoadProgress(viewer, rowsRead);
    }
    return false;
}

}  // namespace

LoadLook StartLoadLook(ViewerInstance& viewer)
{
    LoadLook look;
    look.viewer = &viewer;
    look.started = GetTickCount64();
    look.nextLook = look.started + LookEveryMs;
    return look;
}

LoadWatch WatchOf(LoadLook& look)
{
    LoadWatch watch;
    watch.look = LookDuringLoad;
    watch.context = &look;
    return watch;
}

std::wstring LoadProgressText(size_t rowsRead)
{
    return L"Loading... " + std::to_wstring(rowsRead) + L" rows (Esc stops)";
}

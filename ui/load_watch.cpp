#include "ui/load_watch.h"

#include <algorithm>

#include "ui/entry_grid.h"
#include "ui/status_line.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"

namespace {

// The queue is looked at this often: an Esc takes effect, and a scroll or a
// click is answered, within this time, and the cost of looking stays far
// below anything the load itself does.
constexpr ULONGLONG LookEveryMs = 25;

// A load that ends sooner than this shows no progress unless a screenful of
// rows is stored before; after it, or after the first rows, the count is
// refreshed a few times a second.
constexpr ULONGLONG ProgressAfterMs = 500;
constexpr ULONGLONG ProgressEveryMs = 250;

// Growing the grid's count repaints its scroll bar and any rows come into
// sight. Where painting is dear (under Wine on a virtual display the list
// view took 18 ms to grow its scroll range, which at every quarter second
// came to a fifteenth of a load), the count grows less often: never sooner
// than a quarter second, and never costing the load more than about one part
// in GrowthCostShare. The status line's count keeps its own pace.
constexpr ULONGLONG GrowEveryMs = 250;
constexpr ULONGLONG GrowthCostShare = 40;

// At most this many messages are delivered per look, so that a window that
// keeps asking to be painted cannot hold the load up.
constexpr int MessagesPerLook = 200;

bool IsViewerControl(const ViewerInstance& viewer, HWND window)
{
    return window && (window == viewer.grid || window == viewer.tableCombo || IsChild(viewer.tableCombo, window));
}

// Delivers what waits in the thread's queue, as any modal loop would: the
// grid scrolls, is clicked and repaints, and so do the host's windows. True
// when the load (or the copy, or its check: `running`) must stop. An Esc
// for the viewer is taken here: it stops the load and must not also reach
// the keyboard handling, which would pass it to the host and close the
// Lister.
bool DeliverMessages(ViewerInstance& viewer, ViewerState running)
{
    PinModuleForLoops();
    MSG message;
    for (int taken = 0; taken < MessagesPerLook && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++taken) {
        if (message.message == WM_QUIT) {
            // The host's own loop must see it, once the load has unwound.
            PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && IsViewerControl(viewer, message.hwnd))
            return true;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        // A closed viewer's record stays until the load has unwound.
        if (viewer.state != running)
            return true;
    }
    return false;
}

// One look of work running in `running`: nothing between looks (Wait), else
// the queue delivered (Looked), or Stop when the work must end.
enum class Turn { Wait, Looked, Stop };

Turn TakeTurn(ViewerInstance& viewer, ViewerState running, ULONGLONG now, ULONGLONG& nextLook)
{
    if (now < nextLook)
        return Turn::Wait;
    nextLook = now + LookEveryMs;
    if (DeliverMessages(viewer, running) || viewer.state != running)
        return Turn::Stop;
    return Turn::Looked;
}

void ShowLoadProgress(const LoadLook& look, size_t rowsRead)
{
    const ViewerInstance& viewer = *look.viewer;
    const std::wstring text = look.sorting ? SortProgressText(rowsRead) : LoadProgressText(rowsRead);
    SetWindowTextW(viewer.statusLine, text.c_str());
    UpdateWindow(viewer.statusLine);
}

void ShowFirst(LoadLook& look, size_t rowsRead)
{
    look.rowsShown = true;
    look.nextProgress = GetTickCount64() + ProgressEveryMs;
    look.nextGrowth = GetTickCount64() + GrowEveryMs;
    ShowFirstRows(*look.viewer, *look.loaded, std::max(rowsRead, look.firstPage));
}

// Grows the grid's count to the rows read, and sets the next growth by what
// this one cost.
void Grow(LoadLook& look, size_t rowsRead, ULONGLONG now)
{
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    ShowMoreRows(*look.viewer, rowsRead);
    QueryPerformanceCounter(&after);
    const auto costMs = static_cast<ULONGLONG>((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart);
    look.nextGrowth = now + std::max(GrowEveryMs, costMs * GrowthCostShare);
}

bool LookDuringLoad(void* context, size_t rowsRead)
{
    LoadLook& look = *static_cast<LoadLook*>(context);
    ViewerInstance& viewer = *look.viewer;
    if (viewer.state == ViewerState::Closed)
        return true;
    // Checked on every look, so that the first screenful shows the moment it
    // is stored; the rest of a look waits for its interval.
    if (look.showsRows && !look.rowsShown && rowsRead >= look.firstPage)
        ShowFirst(look, rowsRead);
    const ULONGLONG now = GetTickCount64();
    const Turn turn = TakeTurn(viewer, ViewerState::Loading, now, look.nextLook);
    if (turn != Turn::Looked)
        return turn == Turn::Stop;

    // Fewer rows than a screenful that come slowly are shown after a while
    // all the same; with none, only the count is.
    const bool late = now - look.started >= ProgressAfterMs;
    if (look.showsRows && !look.rowsShown && late && rowsRead > 0) {
        ShowFirst(look, rowsRead);
    } else if ((look.rowsShown || late) && now >= look.nextProgress) {
        // The status line's count is cheap and keeps its pace; the grid's
        // grows at its own.
        look.nextProgress = now + ProgressEveryMs;
        if (look.rowsShown && now >= look.nextGrowth)
            Grow(look, rowsRead, now);
        else if (look.rowsShown)
            ShowLoadCount(viewer, rowsRead);
        else
            ShowLoadProgress(look, rowsRead);
    }
    return false;
}

bool LookDuringCopy(void* context, uint64_t bytesCopied)
{
    CopyLook& look = *static_cast<CopyLook*>(context);
    ViewerInstance& viewer = *look.viewer;
    if (viewer.state != ViewerState::Copying)
        return true;
    const ULONGLONG now = GetTickCount64();
    const Turn turn = TakeTurn(viewer, ViewerState::Copying, now, look.nextLook);
    if (turn != Turn::Looked)
        return turn == Turn::Stop;
    if (now - look.started >= ProgressAfterMs && now >= look.nextProgress) {
        look.nextProgress = now + ProgressEveryMs;
        const std::wstring text = CopyProgressText(bytesCopied);
        SetWindowTextW(viewer.statusLine, text.c_str());
        UpdateWindow(viewer.statusLine);
    }
    return false;
}

bool LookDuringCheck(void* context)
{
    CheckLook& look = *static_cast<CheckLook*>(context);
    ViewerInstance& viewer = *look.viewer;
    if (viewer.state != ViewerState::Checking)
        return true;
    return TakeTurn(viewer, ViewerState::Checking, GetTickCount64(), look.nextLook) == Turn::Stop;
}

}  // namespace

LoadLook StartLoadLook(ViewerInstance& viewer, const LoadedEntry& loaded, size_t firstPage)
{
    LoadLook look;
    look.viewer = &viewer;
    look.loaded = &loaded;
    look.firstPage = firstPage;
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

CopyLook StartCopyLook(ViewerInstance& viewer)
{
    const ULONGLONG now = GetTickCount64();
    return {&viewer, now, now + LookEveryMs, 0};
}

CopyWatch WatchOf(CopyLook& look) { return {LookDuringCopy, &look}; }

CheckLook StartCheckLook(ViewerInstance& viewer) { return {&viewer, GetTickCount64() + LookEveryMs}; }

CheckWatch WatchOf(CheckLook& look) { return {LookDuringCheck, &look}; }

// The viewer window's procedure: every message the window gets is routed
// from here down to the part that handles it, and its last message takes the
// record with it.
#include "plugin/viewer_window.h"

#include <commctrl.h>

#include "look/theme.h"
#include "ui/clipboard.h"
#include "ui/entry_load.h"
#include "ui/filter.h"
#include "ui/grid_notify.h"
#include "ui/menu.h"
#include "ui/query_command.h"
#include "ui/window.h"
#include "viewer/instance.h"
#include "viewer/live_viewers.h"
#include "viewer/modal_call.h"

namespace {

LRESULT HandleViewerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null while CreateWindowExW of this window is still running.
    ViewerInstance* viewer = InstanceOf(window);

    switch (message) {
    case WM_SIZE:
        // A host that is not per-monitor aware sends no DPI message: a size
        // that comes with another DPI says the window moved.
        if (viewer && viewer->grid && !FollowWindowDpi(*viewer))
            LayoutViewer(*viewer);
        return 0;
    case WM_DPICHANGED_AFTERPARENT:
        if (viewer && viewer->grid)
            FollowWindowDpi(*viewer);
        return 0;
    case WM_ERASEBKGND:
        if (viewer && EraseViewerBackground(*viewer, reinterpret_cast<HDC>(wParam)))
            return 1;
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT: {
        LRESULT answer = 0;
        if (viewer && AnswerControlColour(*viewer, reinterpret_cast<HDC>(wParam), answer))
            return answer;
        break;
    }
    case WM_DRAWITEM:
        if (viewer && DrawViewerItem(*viewer, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
            return TRUE;
        break;
    case WM_SETFOCUS:
        if (viewer)
            SetFocus(viewer->grid);
        return 0;
    case WM_NOTIFY:
        if (viewer)
            return HandleGridNotify(*viewer, reinterpret_cast<const NMHDR*>(lParam));
        break;
    case WM_COMMAND:
        if (viewer)
            HandleViewerCommand(*viewer, wParam, lParam);
        return 0;
    case WM_RENDERFORMAT:
        if (viewer && wParam == CF_UNICODETEXT)
            RenderClipboardText(*viewer);
        return 0;
    case WM_RENDERALLFORMATS:
        if (viewer)
            RenderAllClipboardText(*viewer);
        return 0;
    case WM_DESTROYCLIPBOARD:
        if (viewer)
            DropClipboardText(*viewer);
        return 0;
    case WM_TIMER:
        if (viewer && wParam == FilterTimerId)
            ApplyTypedFilter(*viewer);
        return 0;
    case AskQueryMessage:
        if (viewer)
            AskQuery(*viewer);
        return 0;
    case PostedLoadMessage:
        if (viewer)
            RunPostedLoad(*viewer, static_cast<uint32_t>(wParam));
        return 0;
    case DestroyClosedViewerMessage:
        if (viewer && viewer->state == ViewerState::Closed && viewer->loopDepth == 0)
            DestroyWindow(window);
        return 0;
    case WM_NCDESTROY:
        FinishViewerWindow(window);
        break;
    case WM_CONTEXTMENU:
        if (viewer && ShowGridMenu(*viewer, reinterpret_cast<HWND>(wParam), lParam))
            return 0;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void RegisterViewerClass()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ViewerWindowProc;
    windowClass.hInstance = moduleInstance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = ViewerClassName;
    RegisterClassW(&windowClass);
}

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window lives in the host's process: no exception may reach the
    // host's message loop. What was being done is dropped; the viewer stays.
    try {
        return HandleViewerMessage(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

#include "ui/keyboard.h"

#include <commctrl.h>

#include "editor/write_back.h"
#include "ui/clipboard.h"
#include "ui/filter.h"
#include "ui/query_command.h"
#include "viewer/instance.h"

namespace {

bool IsHeld(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

// The host's Lister window is the viewer window's parent; it closes itself on
// Esc and moves to the next or previous file on N and P.
void PassToHost(HWND control, WPARAM wParam, LPARAM lParam)
{
    PostMessageW(GetParent(GetParent(control)), WM_KEYDOWN, wParam, lParam);
}

// The grid's own shortcuts. True when the key was taken; Enter before any
// cell was clicked is the list view's own.
bool HandleGridKey(ViewerInstance& viewer, WPARAM key)
{
    if (IsHeld(VK_CONTROL)) {
        if (key == 'C') {
            if (IsHeld(VK_SHIFT))
                CopySelectedRows(viewer);
            else
                CopySelection(viewer);
            return true;
        }
        if (key == 'A') {
            SelectAllRows(viewer);
            return true;
        }
        if (key == 'E') {
            AskQuery(viewer);
            return true;
        }
        if (key == 'L') {
            FocusFilterBox(viewer);
            return true;
        }
    }
    // The cell dialog may close the viewer: nothing may touch it afterwards.
    if (key == VK_F2 || (key == VK_RETURN && viewer.selColumn >= 0)) {
        EditSelectedCell(viewer);
        return true;
    }
    return false;
}

}  // namespace

bool TakeKey(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_KEYDOWN)
        return false;
    ViewerInstance* viewer = InstanceOf(GetParent(control));
    // A load takes a typed or posted Esc from the queue itself; one sent
    // meanwhile comes here, and stops the load rather than closing the
    // Lister. Other keys act as at any time: the grid moves among the rows
    // it shows so far, and the commands that need every row refuse until
    // the load has ended.
    if (viewer && LoadRunning(*viewer) && wParam == VK_ESCAPE) {
        viewer->state = ViewerState::Stopping;
        return true;
    }
    if (wParam == VK_ESCAPE) {
        PassToHost(control, wParam, lParam);
        return true;
    }

    try {
        if (viewer && viewer->state != ViewerState::Closed && control == viewer->grid && HandleGridKey(*viewer, wParam))
            return true;
    } catch (...) {
        // Out of memory: the key is spent and what it started is dropped;
        // no exception may reach the host's message loop.
        return true;
    }
    if ((wParam == 'N' || wParam == 'P') && !IsHeld(VK_CONTROL)) {
        PassToHost(control, wParam, lParam);
        return true;
    }
    return false;
}

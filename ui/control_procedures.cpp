#include "ui/control_procedures.h"

#include <windows.h>

#include "look/theme.h"
#include "ui/column_width.h"
#include "ui/filter.h"
#include "ui/grid_paint.h"
#include "ui/keyboard.h"
#include "ui/row_selection.h"
#include "viewer/instance.h"

namespace {

// Each control keeps the procedure it had before the viewer's in its own
// user data slot (the viewer makes these controls; nothing else of its uses
// the slot). A procedure put in front of the control's own at its creation,
// by a hook or an accessibility tool, may differ from control to control, so
// none is shared between viewers. A window property would cost a call to
// Wine's server at every message.
WNDPROC OwnProcedure(HWND control) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_USERDATA)); }

WNDPROC CurrentProcedure(HWND control)
{
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
}

// Steps out of the control's chain of procedures, only where the viewer's
// is still first: a procedure put in front of it later calls it and must
// keep doing so.
void StepOut(HWND control, WNDPROC viewers, WNDPROC own)
{
    if (CurrentProcedure(control) != viewers)
        return;
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    SetWindowLongPtrW(control, GWLP_USERDATA, 0);
}

LRESULT HandleGridMessage(HWND grid, WNDPROC own, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the header's notifications need the viewer: every other message,
    // each paint and mouse move among them, goes by without looking it up.
    if (message == WM_NOTIFY) {
        const ViewerInstance* viewer = InstanceOf(GetParent(grid));
        LRESULT answer = 0;
        if (viewer && AnswerHeaderPainting(*viewer, grid, message, lParam, answer))
            return answer;
        if (AnswerDividerDoubleClick(grid, message, lParam))
            return 0;
    }
    if (TakeKey(grid, message, wParam, lParam))
        return 0;
    return WithRowSelection(grid, message, wParam, lParam, own);
}

LRESULT HandleTableListMessage(HWND combo, WNDPROC own, UINT message, WPARAM wParam, LPARAM lParam)
{
    const ViewerInstance* viewer = InstanceOf(GetParent(combo));
    LRESULT answer = 0;
    if (viewer && PaintTableList(*viewer, combo, message, answer))
        return answer;
    if (TakeKey(combo, message, wParam, lParam))
        return 0;
    answer = CallWindowProcW(own, combo, message, wParam, lParam);
    // The message may have closed the viewer.
    if ((viewer = InstanceOf(GetParent(combo))) != nullptr)
        RepaintTableListAfter(*viewer, combo, message);
    return answer;
}

LRESULT HandleFilterBoxMessage(HWND box, WNDPROC own, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (ViewerInstance* viewer = InstanceOf(GetParent(box)); viewer && TakeFilterBoxKey(*viewer, box, message, wParam, lParam))
        return 0;
    // An Esc in the empty box stops a load or closes the Lister, as from
    // the grid; no other key of the box is the host's (N and P are letters
    // to type here).
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE && TakeKey(box, message, wParam, lParam))
        return 0;
    return CallWindowProcW(own, box, message, wParam, lParam);
}

// A control's procedure. Its last message takes it out of the chain; no
// exception may reach the host's message loop: what a message started is
// dropped.
template <LRESULT (*Handle)(HWND, WNDPROC, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC own = OwnProcedure(control);
    if (!own)  // never so: the slot is filled before the procedure is set
        return DefWindowProcW(control, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        StepOut(control, ControlProc<Handle>, own);
        return CallWindowProcW(own, control, message, wParam, lParam);
    }
    try {
        return Handle(control, own, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

constexpr WNDPROC GridProc = ControlProc<HandleGridMessage>;
constexpr WNDPROC TableListProc = ControlProc<HandleTableListMessage>;
constexpr WNDPROC FilterBoxProc = ControlProc<HandleFilterBoxMessage>;

void Attach(HWND control, WNDPROC viewers)
{
    if (!control)
        return;
    const WNDPROC previous = CurrentProcedure(control);
    if (previous == viewers)
        return;
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(previous));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(viewers));
}

void Restore(HWND control, WNDPROC viewers)
{
    if (control && OwnProcedure(control))
        StepOut(control, viewers, OwnProcedure(control));
}

}  // namespace

void InstallControlProcedures(ViewerInstance& viewer)
{
    Attach(viewer.grid, GridProc);
    Attach(viewer.tableCombo, TableListProc);
    Attach(viewer.filterBox, FilterBoxProc);
}

void RemoveControlProcedures(ViewerInstance& viewer)
{
    Restore(viewer.grid, GridProc);
    Restore(viewer.tableCombo, TableListProc);
    Restore(viewer.filterBox, FilterBoxProc);
}

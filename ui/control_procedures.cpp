#include "ui/control_procedures.h"

#include <windows.h>

#include "plugin/instance.h"
#include "ui/column_width.h"
#include "ui/grid_paint.h"
#include "ui/keyboard.h"
#include "ui/row_selection.h"
#include "ui/theme.h"

namespace {

// The procedures the controls had: those of their classes, the same for
// every viewer, since each control is given the viewer's at its creation.
WNDPROC listViewProc;
WNDPROC comboBoxProc;

// Puts a control's own procedure back as it is destroyed, and then hands it
// its last message.
LRESULT Detach(HWND control, WNDPROC own, UINT message, WPARAM wParam, LPARAM lParam)
{
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    return CallWindowProcW(own, control, message, wParam, lParam);
}

LRESULT HandleGridMessage(HWND grid, UINT message, WPARAM wParam, LPARAM lParam)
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
    return WithRowSelection(grid, message, wParam, lParam, listViewProc);
}

LRESULT HandleTableListMessage(HWND combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    const ViewerInstance* viewer = InstanceOf(GetParent(combo));
    LRESULT answer = 0;
    if (viewer && PaintTableList(*viewer, combo, message, answer))
        return answer;
    if (TakeKey(combo, message, wParam, lParam))
        return 0;
    answer = CallWindowProcW(comboBoxProc, combo, message, wParam, lParam);
    // The message may have closed the viewer.
    if ((viewer = InstanceOf(GetParent(combo))) != nullptr)
        RepaintTableListAfter(*viewer, combo, message);
    return answer;
}

// A control's procedure. Its last message puts the control's own back; no
// exception may reach the host's message loop: what a message started is
// dropped.
template <LRESULT (*Handle)(HWND, UINT, WPARAM, LPARAM), WNDPROC* Own>
LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCDESTROY)
        return Detach(control, *Own, message, wParam, lParam);
    try {
        return Handle(control, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

constexpr WNDPROC GridProc = ControlProc<HandleGridMessage, &listViewProc>;
constexpr WNDPROC TableListProc = ControlProc<HandleTableListMessage, &comboBoxProc>;

void Attach(HWND control, WNDPROC viewers, WNDPROC& own)
{
    if (!control)
        return;
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    if (previous == viewers)
        return;
    own = previous;
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(viewers));
}

void Restore(HWND control, WNDPROC viewers, WNDPROC own)
{
    if (control && own && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC)) == viewers)
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
}

}  // namespace

void InstallControlProcedures(ViewerInstance& viewer)
{
    Attach(viewer.grid, GridProc, listViewProc);
    Attach(viewer.tableCombo, TableListProc, comboBoxProc);
}

void RemoveControlProcedures(ViewerInstance& viewer)
{
    Restore(viewer.grid, GridProc, listViewProc);
    Restore(viewer.tableCombo, TableListProc, comboBoxProc);
}

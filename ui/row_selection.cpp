#include "ui/row_selection.h"

#include <commctrl.h>

#include "viewer/instance.h"

namespace {

bool ManyRowsSelected(HWND grid) { return SendMessageW(grid, LVM_GETSELECTEDCOUNT, 0, 0) > 1; }

bool IsRowSelected(HWND grid, int item)
{
    return item >= 0 && (SendMessageW(grid, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED) & LVIS_SELECTED);
}

int RowAt(HWND grid, LPARAM lParam)
{
    LVHITTESTINFO hit{};
    hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    SendMessageW(grid, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    return hit.iItem;
}

// The keys with which the list view moves its selection. With Shift one
// extends the selection from its anchor; without, it drops every other
// selected row. Other keys (Shift itself, say) leave the rows alone and are
// not worth a repaint.
bool KeyMayChangeManyRows(HWND grid, WPARAM key)
{
    switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_SPACE:
        return (GetKeyState(VK_SHIFT) & 0x8000) || ManyRowsSelected(grid);
    default:
        return false;
    }
}

bool LeftClickMayChangeManyRows(HWND grid, WPARAM keys)
{
    return (keys & MK_SHIFT) || (!(keys & MK_CONTROL) && ManyRowsSelected(grid));
}

// A right click on a row outside a selection of many drops them all; on a
// selected row it keeps them, for the menu to act on.
bool RightClickDropsManyRows(HWND grid, WPARAM keys, LPARAM point)
{
    return !(keys & (MK_SHIFT | MK_CONTROL)) && ManyRowsSelected(grid) && !IsRowSelected(grid, RowAt(grid, point));
}

// Whether the list view's own handling of the message may select or drop
// many rows. Its handling of a press may wait for the release; nothing of the
// viewer's runs a loop of its own meanwhile.
bool MayChangeManyRows(HWND grid, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_KEYDOWN:
        return KeyMayChangeManyRows(grid, wParam);
    case WM_LBUTTONDOWN:
        return LeftClickMayChangeManyRows(grid, wParam);
    case WM_LBUTTONUP:
        // A press on a row of the selection drops the others on release.
        return ManyRowsSelected(grid);
    default:
        return false;
    }
}

}  // namespace

void DropRowSelection(HWND grid)
{
    if (SendMessageW(grid, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    InOnePaint(grid, [&] {
        SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    });
}

LRESULT WithRowSelection(HWND grid, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC listView)
{
    // The press opens the menu, whose commands may open the cell dialog: only
    // the dropping of the rows is done with redrawing off.
    if (message == WM_RBUTTONDOWN && RightClickDropsManyRows(grid, wParam, lParam))
        DropRowSelection(grid);
    if (!MayChangeManyRows(grid, message, wParam))
        return CallWindowProcW(listView, grid, message, wParam, lParam);
    LRESULT result = 0;
    InOnePaint(grid, [&] { result = CallWindowProcW(listView, grid, message, wParam, lParam); });
    return result;
}

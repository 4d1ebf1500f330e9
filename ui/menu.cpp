/*
 * Opens the grid's context menu and runs what is picked from it. ShowGridMenu settles the
 * position, BuildGridMenu greys what the current selection does not allow, and the menu is tracked
 * inside a ModalCall. The chosen command is run only after that block, once the viewer is known to
 * be still there.
 */
#include "ui/menu.h"

#include <commctrl.h>

#include "editor/save_value.h"
#include "editor/write_back.h"
#include "ui/clipboard.h"
#include "ui/query_command.h"
#include "ui/selection.h"
#include "ui/window.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"

namespace {

// From the keyboard the menu opens just inside the focused row, where the
// user's eye already is; with no focused row, at the grid's corner.
POINT KeyboardMenuPosition(const ViewerInstance& viewer)
{
    POINT point{0, 0};
    const int focused =
        static_cast<int>(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    if (focused >= 0) {
        RECT bounds{};
        // The message reads from left which rectangle is wanted, then overwrites the struct with
        // it.
        bounds.left = LVIR_BOUNDS;
        if (SendMessageW(viewer.grid, LVM_GETITEMRECT, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&bounds)))
            point = {bounds.left + 20, bounds.bottom};
    }
    // Both the row's position and the fallback (0, 0) are client coordinates, while the menu is
    // placed in screen coordinates.
    ClientToScreen(viewer.grid, &point);
    return point;
}

// The caller owns the returned menu and must destroy it; null when none could be created.
HMENU BuildGridMenu(const ViewerInstance& viewer)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    const UINT needsCell = HasValidSelection(viewer) ? MF_ENABLED : MF_GRAYED;
    AppendMenuW(menu, MF_STRING | needsCell, MenuCopyCell, L"Copy cell\tCtrl+C");
    AppendMenuW(menu, MF_STRING, MenuCopyRows, L"Copy selected rows\tCtrl+Shift+C");
    AppendMenuW(menu, MF_STRING | needsCell, MenuEditCell,
                IsEntryEditable(viewer) ? L"Edit cell...\tF2" : L"View cell...\tF2");
    AppendMenuW(menu, MF_STRING | (SelectedCellMaySave(viewer) ? MF_ENABLED : MF_GRAYED), MenuSaveCell,
                L"Save cell to file...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, MenuQuery, L"SQL query...\tCtrl+E");
    AppendMenuW(menu, MF_STRING, MenuFont, L"Font...");
    return menu;
}

// A menu dismissed without a choice gives 0, which matches no case, as the commands start at 1.
void RunMenuCommand(ViewerInstance& viewer, UINT command)
{
    switch (command) {
    case MenuCopyCell:
        CopyCell(viewer);
        break;
    case MenuCopyRows:
        CopySelectedRows(viewer);
        break;
    case MenuEditCell:
        EditSelectedCell(viewer);
        break;
    case MenuSaveCell:
        SaveSelectedCell(viewer);
        break;
    case MenuQuery:
        AskQuery(viewer);
        break;
    case MenuFont:
        ChooseViewerFont(viewer);
        break;
    }
}

}  // namespace

bool ShowGridMenu(ViewerInstance& viewer, HWND target, LPARAM where)
{
    if (target != viewer.grid)
        return false;
    if (!MayRunCommand(viewer))
        return true;
    // The casts keep the sign: 0xFF38 is -200, on a monitor left of the primary one, not 65336.
    // The test for -1 needs this too.
    POINT point{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    if (point.x == -1 && point.y == -1)
        point = KeyboardMenuPosition(viewer);

    HMENU menu = BuildGridMenu(viewer);
    if (!menu)
        return true;
    UINT command;
    {
        // The menu's loop dispatches the host's messages, which may close
        // the viewer; the record then goes when this block ends.
        ModalCall modal(viewer);
        command = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, viewer.window, nullptr));
        // Destroyed before the check, so that the early return does not leak the menu.
        DestroyMenu(menu);
        if (modal.ViewerGone())
            return true;
    }
    RunMenuCommand(viewer, command);
    return true;
}

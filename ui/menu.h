// The grid's context menu.
#pragma once

#include <windows.h>

struct ViewerInstance;

enum GridMenuCommand : UINT {
    MenuCopyCell = 1,
    MenuCopyRows = 2,
    MenuEditCell = 3,
    MenuFont = 4,
    MenuQuery = 5,
    MenuSaveCell = 6,
};

// WM_CONTEXTMENU of the viewer window: `target` is the window that was
// clicked, `where` the screen position, or (-1, -1) when the menu was asked
// for from the keyboard. False when the menu is not the grid's.
bool ShowGridMenu(ViewerInstance& viewer, HWND target, LPARAM where);

// The grid's row selection, when a key or a click may change it for many
// rows at once: Shift+End from the first of half a million rows, or a click
// that drops every other selected row.
//
// Some list views repaint each row whose state changes on its own; under
// Wine that took ten seconds for 200000 rows, for the selection and again
// for the click that dropped it. With redrawing off the grid is painted once.
#pragma once

#include <windows.h>

struct ViewerInstance;

// Runs `change` with the grid's redrawing off, then has it painted once.
template <typename Change>
void InOnePaint(HWND grid, Change&& change)
{
    SendMessageW(grid, WM_SETREDRAW, FALSE, 0);
    change();
    // The change may have ended the viewer, and the grid with it.
    if (IsWindow(grid)) {
        SendMessageW(grid, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(grid, nullptr, FALSE);
    }
}

// Deselects every row, in one paint.
void DropRowSelection(HWND grid);

// The list view's own handling of a message, in one paint when it may
// select or drop many rows.
LRESULT WithRowSelection(HWND grid, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC listView);

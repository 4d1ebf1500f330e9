// The keyboard shortcuts of the grid and the keys handed back to the host.
#pragma once

#include <windows.h>

struct ViewerInstance;

// WM_KEYDOWN of the grid or the table list: the grid's shortcuts, Esc, N
// and P. True when the key was taken; the control then never sees it.
bool TakeKey(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// The keyboard shortcuts of the grid and the keys handed back to the host.
#pragma once

#include <windows.h>

struct ViewerInstance;

// Subclasses the grid and then the table list; each removes its subclass
// itself when its window is destroyed.
void InstallKeyboardHook(ViewerInstance& viewer);
void RemoveKeyboardHook(ViewerInstance& viewer);

LRESULT CALLBACK GridKeyProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclassId,
                             DWORD_PTR referenceData);

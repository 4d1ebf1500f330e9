// The viewer window's class and procedure.
#pragma once

#include <windows.h>

// Initialises the common controls and registers the viewer's window class.
void RegisterViewerClass();

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The module's list of live viewer records, and their end.
#pragma once

#include <windows.h>

struct ViewerInstance;

// The record joins the module's list of live viewers at its making, and
// leaves it when DestroyViewer releases everything it owns and frees it
// (no window is destroyed). FirstLiveViewer is null once none is left.
void AddLiveViewer(ViewerInstance* viewer);
void DestroyViewer(ViewerInstance* viewer);
ViewerInstance* FirstLiveViewer();

// The viewer window's last message (WM_NCDESTROY): its record goes with it,
// unless one of its loops is still under way, whose end then frees it.
void FinishViewerWindow(HWND window);

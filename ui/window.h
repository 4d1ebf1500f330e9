// The viewer window, its four controls, their layout and the font.
#pragma once

#include <windows.h>

struct ViewerInstance;

// WM_COMMAND from the viewer's controls: the table list and the font button.
void HandleViewerCommand(ViewerInstance& viewer, WPARAM wParam, LPARAM lParam);

// Creation steps, in the order CreateViewer runs them.
void CreateControls(ViewerInstance& viewer);
void ApplySavedFont(ViewerInstance& viewer);
void SetGridStyles(ViewerInstance& viewer);

void ApplyFont(ViewerInstance& viewer, const LOGFONTW& logFont);
// The window's DPI is taken again; when it changed, the layout, the sizes
// and the system's font follow it (a font the user chose stays as stored).
// False when it did not change.
bool FollowWindowDpi(ViewerInstance& viewer);
void LayoutViewer(ViewerInstance& viewer);
// False when the viewer was closed while the chooser was open: it is gone.
bool ChooseViewerFont(ViewerInstance& viewer);

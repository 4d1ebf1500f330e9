// The viewer window, its four controls, their layout and the font.
#pragma once

#include <windows.h>

struct ViewerInstance;

// WM_COMMAND from the viewer's controls: the table list and the font button.
void HandleViewerCommand(ViewerInstance& viewer, WPARAM wParam, LPARAM lParam);

// Creation steps, in the order CreateViewer runs them.
// The font the user chose last, or the system's; the controls are made in
// it, each in its place.
void MakeStartFont(ViewerInstance& viewer);
void CreateControls(ViewerInstance& viewer);
void SetGridStyles(ViewerInstance& viewer);

void ApplyFont(ViewerInstance& viewer, const LOGFONTW& logFont);
// The window's DPI is taken again; when it changed, the layout, the sizes
// and the system's font follow it (a font the user chose stays as stored).
// False when it did not change.
bool FollowWindowDpi(ViewerInstance& viewer);
// Where each control goes in the viewer's client area. The rows follow the
// table list's field, so the table list must hold the viewer's font.
struct ViewerLayout {
    RECT tableList, filterBox, fontButton, grid, statusLine;
};
ViewerLayout LayoutFor(const ViewerInstance& viewer);
void LayoutViewer(ViewerInstance& viewer);
// False when the viewer was closed while the chooser was open: it is gone.
bool ChooseViewerFont(ViewerInstance& viewer);

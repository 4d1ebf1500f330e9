// The grid and its header in dark mode. The list view takes its background
// and text colours from LVM_SET*COLOR; its selection, its grid lines and its
// header are the system's, so they are drawn here through custom draw.
#pragma once

#include <windows.h>
#include <commctrl.h>

struct ViewerInstance;

// NM_CUSTOMDRAW of the grid; CDRF_DODEFAULT in light mode.
LRESULT PaintGrid(const ViewerInstance& viewer, NMLVCUSTOMDRAW& draw);

// The header's NM_CUSTOMDRAW reaches the grid, its parent: the grid's
// procedure hands it here. False in light mode and for other messages.
bool AnswerHeaderPainting(const ViewerInstance& viewer, HWND grid, UINT message, LPARAM lParam, LRESULT& answer);

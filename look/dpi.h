// Sizes are written for 96 DPI and scaled to the DPI the window is shown at.
// The host is DPI-aware, so every size the plug-in sets is in real pixels:
// a size left at 96 DPI would be half as large at 200 % scaling.
//
// Used by the cell dialog and by the viewer's own layout.
#pragma once

#include <windows.h>

inline constexpr UINT DefaultDpi = 96;

// The DPI of the window's monitor where the system tracks it per window;
// otherwise the screen's.
UINT WindowDpi(HWND window);

inline int Scaled(int sizeAt96, UINT dpi) { return MulDiv(sizeAt96, static_cast<int>(dpi), DefaultDpi); }

// The width of a vertical scroll bar at `dpi`.
int ScrollBarWidthForDpi(UINT dpi);

// The system's message font at `dpi`: the viewer's font when the user has
// chosen none.
LOGFONTW MessageFontForDpi(UINT dpi);

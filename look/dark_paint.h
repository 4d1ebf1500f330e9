// The painting standard controls need to show dark mode's colours. Push
// buttons ignore WM_CTLCOLORBTN, so they are owner-drawn here; the other
// controls take their colours from the WM_CTLCOLOR* answer.
//
// Used by the cell dialog and by the viewer's own controls.
#pragma once

#include <windows.h>

#include "look/palette.h"

// Brushes of the palette's background and face colours, made once.
HBRUSH DarkBackgroundBrush();
HBRUSH DarkFaceBrush();

// The answer to WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC, WM_CTLCOLORLISTBOX and
// WM_CTLCOLORDLG in dark mode: the palette's colours set on the DC, and the
// background brush to return.
LRESULT DarkControlColours(HDC dc);

// A push button (BS_OWNERDRAW) drawn in the palette: face, border, text,
// pressed, disabled and focus states.
void DrawDarkButton(const DRAWITEMSTRUCT& item);

// A rectangle filled with one colour, and its one-pixel outline; no brush is
// made for either.
void FillColour(HDC dc, const RECT& rect, COLORREF colour);
void FrameColour(HDC dc, const RECT& rect, COLORREF colour);

// A filled triangle centred in `box`, pointing up or down: a sort arrow, a
// drop-down button.
void DrawArrow(HDC dc, const RECT& box, bool up, COLORREF colour);

// The title bar of a top-level window dark, where the system offers it
// (Windows 10 20H1 and later); elsewhere it stays as it is.
void UseDarkTitleBar(HWND window, bool dark);

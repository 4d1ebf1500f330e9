// Dark mode's colours, defined once, and the painting standard controls need
// to show them. Push buttons ignore WM_CTLCOLORBTN, so they are owner-drawn
// here; the other controls take their colours from the WM_CTLCOLOR* answer.
//
// Used by the cell dialog and, from above, by the viewer's own controls.
#pragma once

#include <windows.h>

struct Palette {
    COLORREF text;
    COLORREF background;
    COLORREF line;                 // grid lines, header dividers, borders
    COLORREF selectionText;
    COLORREF selectionBackground;
    COLORREF face;                 // header, buttons, the table list's field
    COLORREF facePressed;
    COLORREF disabledText;
};

inline constexpr Palette DarkPalette{
    RGB(0xE6, 0xE6, 0xE6), RGB(0x1E, 0x1E, 0x1E), RGB(0x46, 0x46, 0x46), RGB(0xFF, 0xFF, 0xFF),
    RGB(0x26, 0x4F, 0x78), RGB(0x2D, 0x2D, 0x2D), RGB(0x45, 0x45, 0x45), RGB(0x80, 0x80, 0x80),
};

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

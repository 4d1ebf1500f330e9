// Dark mode's colours, defined once. Light mode is the controls' own look.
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

/*
 * Paints the dark look with plain GDI: filled and framed rectangles, owner-drawn buttons, arrows,
 * the colours of standard controls and the window's title bar. The drawing functions share
 * DarkPalette and build on FillColour. The two background brushes are made once and shared, while
 * DrawArrow makes and deletes its own objects on each call.
 */
#include "look/dark_paint.h"

#include <algorithm>
#include <string>

namespace {

// Made on first use and deleted when the module unloads.
struct Brush {
    HBRUSH handle;
    explicit Brush(COLORREF colour) : handle(CreateSolidBrush(colour)) {}
    ~Brush()
    {
        if (handle)
            DeleteObject(handle);
    }
    // A copy would delete the same GDI handle a second time.
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
};

// DWMWA_USE_IMMERSIVE_DARK_MODE: named so from Windows 10 20H1 on.
constexpr DWORD UseImmersiveDarkMode = 20;

}  // namespace

void FillColour(HDC dc, const RECT& rect, COLORREF colour)
{
    // An opaque ExtTextOutW without text fills the rectangle with the background colour, so no
    // brush is needed. The DC keeps that background colour afterwards.
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// The frame is one pixel wide and lies inside the rectangle. Right and bottom are exclusive, so
// for a bottom of 10 the lower strip covers row 9.
void FrameColour(HDC dc, const RECT& rect, COLORREF colour)
{
    FillColour(dc, RECT{rect.left, rect.top, rect.right, rect.top + 1}, colour);
    FillColour(dc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    FillColour(dc, RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    FillColour(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

// The brush belongs to this module and is handed out again on the next call, so callers must not
// delete it.
HBRUSH DarkBackgroundBrush()
{
    static const Brush brush(DarkPalette.background);
    return brush.handle;
}

HBRUSH DarkFaceBrush()
{
    static const Brush brush(DarkPalette.face);
    return brush.handle;
}

// Sets the DC's colours and returns the brush as an LRESULT, the form in which a WM_CTLCOLOR
// message is answered.
LRESULT DarkControlColours(HDC dc)
{
    SetTextColor(dc, DarkPalette.text);
    SetBkColor(dc, DarkPalette.background);
    return reinterpret_cast<LRESULT>(DarkBackgroundBrush());
}

void DrawDarkButton(const DRAWITEMSTRUCT& item)
{
    HDC dc = item.hDC;
    RECT rect = item.rcItem;
    const bool pressed = item.itemState & ODS_SELECTED;
    const bool disabled = item.itemState & ODS_DISABLED;

    FillColour(dc, rect, pressed ? DarkPalette.facePressed : DarkPalette.face);
    FrameColour(dc, rect, DarkPalette.line);

    // One extra character leaves room for the terminating zero; the resize then trims the string
    // to what was really copied.
    const int length = GetWindowTextLengthW(item.hwndItem);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(item.hwndItem, text.data(), length + 1)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, disabled ? DarkPalette.disabledText : DarkPalette.text);
    // WM_GETFONT gives null for a control that uses the system font. Nothing is selected then, and
    // the null oldFont skips the restore.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    // Only the label moves when pressed; the face and frame are already drawn, and the focus
    // rectangle starts again from rcItem.
    if (pressed)
        OffsetRect(&rect, 1, 1);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (oldFont)
        SelectObject(dc, oldFont);

    // ODS_NOFOCUSRECT is set while the system hides focus cues.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -3, -3);
        SetTextColor(dc, DarkPalette.text);
        SetBkColor(dc, DarkPalette.face);
        DrawFocusRect(dc, &focus);
    }
}

void DrawArrow(HDC dc, const RECT& box, bool up, COLORREF colour)
{
    // For a 20 by 16 box at the origin the size is 16 / 4 = 4 and the centre (10, 8). Pointing up,
    // the base runs from (6, 10) to (14, 10) and the tip is at (10, 6).
    const int size = std::max(2L, std::min(box.right - box.left, box.bottom - box.top) / 4);
    const int x = (box.left + box.right) / 2;
    const int y = (box.top + box.bottom) / 2;
    const int tip = up ? y - size / 2 : y + size / 2;
    const int base = up ? y + size / 2 : y - size / 2;
    const POINT points[3] = {{x - size, base}, {x + size, base}, {x, tip}};
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    // Either object may have been made without the other, so the one that exists is released.
    if (!brush || !pen) {
        if (brush)
            DeleteObject(brush);
        if (pen)
            DeleteObject(pen);
        return;
    }
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, points, 3);
    // The old objects go back first, because a pen or brush must not be deleted while it is
    // selected into a DC.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void UseDarkTitleBar(HWND window, bool dark)
{
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, const void*, DWORD);
    // Looked up once and kept for later calls, and loaded from the system folder only. If the
    // library or function is absent, the pointer stays null and the call does nothing.
    static HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    static const auto setAttribute =
        dwm ? reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
            : nullptr;
    // The attribute is a four-byte BOOL, so the one-byte bool cannot be passed directly.
    const BOOL value = dark;
    // A system without the attribute answers with an error: the bar then
    // stays as the system draws it.
    if (setAttribute)
        setAttribute(window, UseImmersiveDarkMode, &value, sizeof value);
}

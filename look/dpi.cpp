/*
 * Gets the DPI, scroll bar width and message font from user32's per-DPI functions, looked up by
 * name at run time so that the module still loads on systems without them. Each lookup sits in a
 * function-local static and so runs once, at the first call. Where a function is missing, the
 * system's own size is scaled by the ratio of the wanted DPI to ScreenDpi().
 */
#include "look/dpi.h"

namespace {

// Both arrived with Windows 10 1607; older systems have one DPI for all.
template <typename Function>
Function User32Function(const char* name)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);

UINT ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DefaultDpi;
}

}  // namespace

UINT WindowDpi(HWND window)
{
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return dpi > 0 ? dpi : ScreenDpi();
}

int ScrollBarWidthForDpi(UINT dpi)
{
    static const auto forDpi = User32Function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    if (forDpi)
        return forDpi(SM_CXVSCROLL, dpi);
    // MulDiv rounds to the nearest pixel: 17 at a screen DPI of 96 becomes 26 at 144 (from 25.5).
    return MulDiv(GetSystemMetrics(SM_CXVSCROLL), static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
}

LOGFONTW MessageFontForDpi(UINT dpi)
{
    static const auto forDpi = User32Function<SystemParametersInfoForDpiFunction>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return metrics.lfMessageFont;
    // The metrics are at the screen's DPI: the font's height is scaled from it.
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // A negative lfHeight, which means character height, keeps its sign: -12 at 96 becomes -18 at
    // 144.
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(ScreenDpi()));
    return metrics.lfMessageFont;
}

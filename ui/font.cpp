#include <windows.h>
#include <commdlg.h>

#include <utility>

#include "look/dpi.h"
#include "ui/column_width.h"
#include "ui/settings.h"
#include "ui/window.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"

namespace {

const wchar_t FontValue[] = L"Font";

// The saved LOGFONTW, exactly as the font chooser returned it. Anything but a
// REG_BINARY value of exactly its size is ignored: the record is handed to
// CreateFontIndirectW unread, so a value of another shape must not be guessed at.
bool ReadSavedFont(LOGFONTW& logFont)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    LOGFONTW saved{};
    DWORD type = 0;
    DWORD size = sizeof saved;
    LSTATUS status = RegQueryValueExW(key, FontValue, nullptr, &type, reinterpret_cast<BYTE*>(&saved), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_BINARY || size != sizeof saved)
        return false;
    logFont = saved;
    return true;
}

void SaveFont(const LOGFONTW& logFont)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, FontValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&logFont), sizeof logFont);
    RegCloseKey(key);
}

}  // namespace

static_assert(sizeof(LOGFONTW) == 92, "the saved font is a 92-byte LOGFONTW");
static_assert(sizeof(NONCLIENTMETRICSW) == 504, "NONCLIENTMETRICSW with iPaddedBorderWidth");
static_assert(sizeof(CHOOSEFONTW) == 104);

void MakeStartFont(ViewerInstance& viewer)
{
    LOGFONTW logFont;
    viewer.defaultFont = !ReadSavedFont(logFont);
    if (viewer.defaultFont)
        logFont = MessageFontForDpi(viewer.dpi);
    viewer.font = CreateFontIndirectW(&logFont);
    viewer.logFont = logFont;
}

void ApplyFont(ViewerInstance& viewer, const LOGFONTW& logFont)
{
    HFONT font = CreateFontIndirectW(&logFont);
    if (!font)
        return;
    HFONT old = viewer.font;
    viewer.font = font;
    viewer.logFont = logFont;
    for (HWND control : {viewer.tableCombo, viewer.filterBox, viewer.grid, viewer.statusLine, viewer.fontButton})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // Only now is the old font no longer selected into any control.
    if (old)
        DeleteObject(old);
    LayoutViewer(viewer);
    InvalidateRect(viewer.grid, nullptr, TRUE);
}

bool ChooseViewerFont(ViewerInstance& viewer)
{
    if (!MayRunCommand(viewer))
        return true;
    LOGFONTW chosen = viewer.logFont;
    CHOOSEFONTW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetAncestor(viewer.window, GA_ROOT);
    dialog.lpLogFont = &chosen;
    dialog.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_NOVERTFONTS;
    ModalCall modal(viewer);
    const BOOL ok = ChooseFontW(&dialog);
    if (modal.ViewerGone())
        return false;
    if (!ok)
        return true;
    ApplyFont(viewer, chosen);
    viewer.defaultFont = false;
    // Saved even if the font could not be created: the user's choice stands,
    // and the next viewer may well be able to make it.
    SaveFont(chosen);
    return true;
}

bool FollowWindowDpi(ViewerInstance& viewer)
{
    const UINT dpi = WindowDpi(viewer.window);
    if (dpi == viewer.dpi)
        return false;
    const UINT oldDpi = std::exchange(viewer.dpi, dpi);
    ScaleColumnWidths(viewer, oldDpi);
    // ApplyFont lays the viewer out again.
    if (viewer.defaultFont)
        ApplyFont(viewer, MessageFontForDpi(dpi));
    else
        LayoutViewer(viewer);
    return true;
}

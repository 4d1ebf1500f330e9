/*
 * Switches a viewer between light and dark and answers the messages that paint its dark look.
 * ApplyShowFlags turns the show flags into viewer.dark and viewer.darkScrollBars, changes the grid
 * and the font button to match and asks for a repaint. The answering functions read viewer.dark
 * and return false in light mode. For the table list, PaintTableList paints in place of the
 * control, and RepaintTableListAfter forces another paint once the control has handled a message.
 */
#include "look/theme.h"

#include <commctrl.h>

#include <string>

#include "look/dark_paint.h"
#include "viewer/instance.h"

namespace {

// The system's dark scroll bars come from a theme it does not document: used
// only when the host says the system has them, and never to make a control
// dark (the colours do that).
void UseDarkScrollBars(HWND control, bool dark)
{
    using SetTheme = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    static HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    static const auto setTheme =
        uxtheme ? reinterpret_cast<SetTheme>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")))
                : nullptr;
    // A null theme name gives the control its default theme back.
    if (setTheme)
        setTheme(control, dark ? L"DarkMode_Explorer" : nullptr, nullptr);
}

void SetGridColours(HWND grid, COLORREF background, COLORREF text, COLORREF textBackground)
{
    SendMessageW(grid, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
    SendMessageW(grid, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
    SendMessageW(grid, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(textBackground));
}

std::wstring TableListText(HWND combo)
{
    const LRESULT choice = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const LRESULT length = choice >= 0 ? SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(choice), 0) : 0;
    if (length <= 0)
        return {};
    // CB_GETLBTEXTLEN leaves out the final zero that CB_GETLBTEXT writes, hence the extra
    // character; the resize below drops it again, or empties the text when the copy failed.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(choice), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

// The closed list: its field, its border and its drop-down arrow. The list
// that drops down takes its colours from WM_CTLCOLORLISTBOX.
void PaintTableListField(HWND combo, HDC dc)
{
    RECT client{};
    GetClientRect(combo, &client);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(combo, &info))
        return;
    // While the list is dropped down the field is not drawn as selected, even though the combo has
    // the focus.
    const bool focused = GetFocus() == combo && !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
    FillColour(dc, client, DarkPalette.face);
    FillColour(dc, info.rcItem, focused ? DarkPalette.selectionBackground : DarkPalette.face);
    FrameColour(dc, client, DarkPalette.line);

    const std::wstring text = TableListText(combo);
    // A control on the system font answers WM_GETFONT with null. SelectObject then changes nothing
    // and returns null, so there is no old font to put back.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, focused ? DarkPalette.selectionText : DarkPalette.text);
    RECT textRect = info.rcItem;
    textRect.left += 2;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (oldFont)
        SelectObject(dc, oldFont);
    DrawArrow(dc, info.rcButton, false, DarkPalette.text);
}

}  // namespace

void ApplyShowFlags(ViewerInstance& viewer, int showFlags)
{
    // Scroll bars follow only together with dark mode: 128 gives dark colours alone, 384 (128 +
    // 256) gives both, and 256 alone stays light.
    const bool dark = (showFlags & ShowFlagDarkMode) != 0;
    const bool darkScrollBars = dark && (showFlags & ShowFlagSystemDarkMode) != 0;
    if (dark == viewer.dark && darkScrollBars == viewer.darkScrollBars)
        return;
    if (dark != viewer.dark) {
        if (dark) {
            // The light colours are read before they are overwritten, and only on the change from
            // light to dark. Reading them while already dark would save the dark colours as the
            // ones to restore.
            viewer.lightGridColours[0] = static_cast<COLORREF>(SendMessageW(viewer.grid, LVM_GETBKCOLOR, 0, 0));
            viewer.lightGridColours[1] = static_cast<COLORREF>(SendMessageW(viewer.grid, LVM_GETTEXTCOLOR, 0, 0));
            viewer.lightGridColours[2] = static_cast<COLORREF>(SendMessageW(viewer.grid, LVM_GETTEXTBKCOLOR, 0, 0));
            SetGridColours(viewer.grid, DarkPalette.background, DarkPalette.text, DarkPalette.background);
        } else {
            SetGridColours(viewer.grid, viewer.lightGridColours[0], viewer.lightGridColours[1],
                           viewer.lightGridColours[2]);
        }
        // The list view's own grid lines are the system's light grey: in
        // dark mode the grid draws its own.
        SendMessageW(viewer.grid, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, dark ? 0 : LVS_EX_GRIDLINES);
        // As an owner-drawn button it sends WM_DRAWITEM to its parent, which DrawViewerItem
        // answers.
        SendMessageW(viewer.fontButton, BM_SETSTYLE, dark ? BS_OWNERDRAW : BS_PUSHBUTTON, TRUE);
        // The sunken edge is drawn in the system's light colours.
        const LONG_PTR exStyle = GetWindowLongPtrW(viewer.grid, GWL_EXSTYLE);
        SetWindowLongPtrW(viewer.grid, GWL_EXSTYLE, dark ? exStyle & ~WS_EX_CLIENTEDGE : exStyle | WS_EX_CLIENTEDGE);
        // Windows caches the frame, so the changed edge style takes effect only with
        // SWP_FRAMECHANGED.
        SetWindowPos(viewer.grid, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        viewer.dark = dark;
    }
    // Checked apart from the colours, because the scroll bar flag can change while the viewer
    // stays dark.
    if (darkScrollBars != viewer.darkScrollBars) {
        UseDarkScrollBars(viewer.grid, darkScrollBars);
        viewer.darkScrollBars = darkScrollBars;
    }
    RedrawWindow(viewer.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

bool AnswerControlColour(const ViewerInstance& viewer, HDC dc, LRESULT& answer)
{
    if (!viewer.dark)
        return false;
    answer = DarkControlColours(dc);
    return true;
}

bool DrawViewerItem(const ViewerInstance& viewer, const DRAWITEMSTRUCT& item)
{
    if (!viewer.dark || item.hwndItem != viewer.fontButton)
        return false;
    DrawDarkButton(item);
    return true;
}

bool EraseViewerBackground(const ViewerInstance& viewer, HDC dc)
{
    if (!viewer.dark)
        return false;
    RECT client{};
    GetClientRect(viewer.window, &client);
    FillRect(dc, &client, DarkBackgroundBrush());
    return true;
}

bool PaintTableList(const ViewerInstance& viewer, HWND combo, UINT message, LRESULT& answer)
{
    if (!viewer.dark)
        return false;
    switch (message) {
    case WM_ERASEBKGND:
        // Nonzero tells Windows that the background is done; WM_PAINT fills the whole client area,
        // so erasing first would only flicker.
        answer = 1;
        return true;
    case WM_PAINT: {
        // BeginPaint also validates the update region; without it Windows would go on sending
        // WM_PAINT.
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(combo, &paint)) {
            PaintTableListField(combo, dc);
            EndPaint(combo, &paint);
        }
        answer = 0;
        return true;
    }
    }
    return false;
}

void RepaintTableListAfter(const ViewerInstance& viewer, HWND combo, UINT message)
{
    if (!viewer.dark)
        return;
    // The control paints its field itself, outside WM_PAINT, when the focus,
    // the choice or the dropped state changes: painted over at once.
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_CAPTURECHANGED:
    case WM_ENABLE:
    case WM_SETFONT:
    case WM_COMMAND:
    case CB_SETCURSEL:
    case CB_SHOWDROPDOWN:
    case CB_RESETCONTENT:
        // RDW_UPDATENOW sends WM_PAINT before this call returns, so the control's own drawing is
        // covered without waiting for the message queue. WM_PAINT is not among the cases above, so
        // the repaint does not set off another.
        RedrawWindow(combo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        break;
    }
}

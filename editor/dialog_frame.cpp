/*
 * Makes an empty, resizable dialog from a template built in memory and supplies the pieces its
 * procedure needs to fill and run it. The procedure given to RunResizableDialog creates its
 * controls with CreateDialogControl, settles its place with CentreOverOwner, and offers messages
 * to AnswerFrameMessage before its own handling. The DPI belongs to the caller and is passed by
 * reference, so a change made here is what the caller's next layout uses.
 */
#include "editor/dialog_frame.h"

#include "look/dark_paint.h"
#include "look/dpi.h"
#include "viewer/instance.h"

namespace {

// No controls, no menu, the standard class and no title.
struct alignas(DWORD) EmptyTemplate {
    // Windows reads the menu, class and title as 16-bit words straight after the header, zero
    // meaning none, so these members must stay adjacent and in this order.
    DLGTEMPLATE header;
    WORD menu, windowClass, title;
};

const EmptyTemplate& DialogTemplate()
{
    static const EmptyTemplate dialogTemplate = [] {
        EmptyTemplate t{};
        t.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_CENTER;
        t.header.cx = 300;
        t.header.cy = 200;
        return t;
    }();
    return dialogTemplate;
}

}  // namespace

INT_PTR RunResizableDialog(HWND owner, DLGPROC procedure, LPARAM data)
{
    return DialogBoxIndirectParamW(moduleInstance, &DialogTemplate().header, owner, procedure, data);
}

HWND CreateDialogControl(HWND dialog, const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
                         int id)
{
    return CreateWindowExW(exStyle, className, text, style, 0, 0, 10, 10, dialog,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), moduleInstance, nullptr);
}

std::wstring ControlText(HWND control)
{
    // The reported length can exceed the real text, and the copy ends with a terminator: one more
    // character is allotted, then the string shrinks to what was copied.
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

void CentreOverOwner(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT ownerRect, dialogRect;
    if (!owner || !GetWindowRect(owner, &ownerRect) || !GetWindowRect(dialog, &dialogRect))
        return;
    const int left = ownerRect.left + ((ownerRect.right - ownerRect.left) - (dialogRect.right - dialogRect.left)) / 2;
    const int top = ownerRect.top + ((ownerRect.bottom - ownerRect.top) - (dialogRect.bottom - dialogRect.top)) / 2;
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

bool AnswerFrameMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool dark, UINT& dpi, SIZE least,
                        INT_PTR& answer)
{
    switch (message) {
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {Scaled(least.cx, dpi), Scaled(least.cy, dpi)};
        answer = TRUE;
        return true;
    case WM_DPICHANGED: {
        // The system proposes the new rectangle, and the sizes follow.
        dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        // SetWindowPos sends WM_SIZE before it returns when the size changes, so dpi must already
        // hold the new value here.
        SetWindowPos(dialog, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        answer = TRUE;
        return true;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
        if (!dark)
            return false;
        // For the colour messages a dialog procedure's return value is itself the brush, so it
        // travels in `answer` unchanged.
        answer = static_cast<INT_PTR>(DarkControlColours(reinterpret_cast<HDC>(wParam)));
        return true;
    case WM_DRAWITEM:
        if (!dark)
            return false;
        DrawDarkButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        answer = TRUE;
        return true;
    }
    return false;
}

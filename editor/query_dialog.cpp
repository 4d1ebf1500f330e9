/*
 * Runs a modal dialog in which a query is typed or picked from a history, and closes it with "Run"
 * only when the caller's check accepts the text. QueryDialogData carries everything:
 * ShowQueryDialog passes its address to WM_INITDIALOG, StartDialog stores it in the window, and
 * later messages fetch it from there. The frame's messages go to AnswerFrameMessage first, then
 * sizes to Layout and commands to OnCommand. The caller's data must outlive the dialog, which it
 * does because the call returns after the dialog has ended.
 */
#include "editor/query_dialog.h"

#include <commctrl.h>

#include <algorithm>

#include "editor/dialog_frame.h"
#include "look/dark_paint.h"
#include "look/dpi.h"

namespace {

// Sizes at 96 DPI.
constexpr int StartWidth = 600;
constexpr int StartHeight = 360;
constexpr SIZE LeastSize{360, 240};
constexpr int Margin = 8;
constexpr int ButtonWidth = 90;
constexpr int ButtonHeight = 26;
constexpr int ListHeight = 24;       // the closed list; its drop-down is taller
constexpr int ListDropHeight = 240;
constexpr int ErrorHeight = 36;      // two lines of a message

// Null until StartDialog has stored the pointer; messages that arrive before WM_INITDIALOG see
// that.
QueryDialogData* DataOf(HWND dialog)
{
    return reinterpret_cast<QueryDialogData*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

bool IsHeld(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

// Ctrl+Enter runs the query; Enter alone breaks the line. The edit box
// would insert a line break for Ctrl+Enter too (its character is LF).
LRESULT CALLBACK EditBoxProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_KEYDOWN && wParam == VK_RETURN && IsHeld(VK_CONTROL)) {
        // Takes the same path as a click on "Run". Posting lets the edit box finish with the key
        // before the check runs and the dialog perhaps closes.
        PostMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return 0;
    }
    // Plain Enter arrives as CR and passes; Ctrl+J also produces LF and is dropped with it.
    if (message == WM_CHAR && wParam == L'\n')
        return 0;
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(edit, EditBoxProc, 0);
    return DefSubclassProc(edit, message, wParam, lParam);
}

void CreateControls(QueryDialogData& data, HWND dialog)
{
    const DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (data.dark ? BS_OWNERDRAW : BS_PUSHBUTTON);
    data.historyList = CreateDialogControl(dialog, WC_COMBOBOXW, L"",
                                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
                                           QueryHistoryId);
    data.editBox = CreateDialogControl(dialog, L"EDIT", L"",
                                       WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_MULTILINE |
                                           ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN,
                                       WS_EX_CLIENTEDGE, QueryEditId);
    data.errorLine = CreateDialogControl(dialog, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
                                         QueryErrorId);
    // Button types are values sharing the same low bits, not independent flags, so the default
    // type is added only when the button is not owner-drawn.
    data.runButton = CreateDialogControl(dialog, L"BUTTON", L"Run",
                                         data.dark ? buttonStyle : buttonStyle | BS_DEFPUSHBUTTON, 0, IDOK);
    data.cancelButton = CreateDialogControl(dialog, L"BUTTON", L"Cancel", buttonStyle, 0, IDCANCEL);
    for (HWND control : {data.historyList, data.editBox, data.errorLine, data.runButton, data.cancelButton})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(data.font), TRUE);
    // The list has no sorting style, so an item's index is also its index in `history`, which
    // OnHistoryChosen relies on.
    for (const std::wstring& query : data.history)
        SendMessageW(data.historyList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(query.c_str()));
    EnableWindow(data.historyList, !data.history.empty());
    SetWindowSubclass(data.editBox, EditBoxProc, 0, 0);
}

// Works up from the bottom edge and gives the edit box what is left. For a client area of 600 x
// 360 at 96 DPI the buttons start at 326, the error line at 282 and the edit box at 40, which
// leaves it 282 - 8 - 40 = 234 high.
void Layout(QueryDialogData& data, HWND dialog)
{
    RECT client{};
    GetClientRect(dialog, &client);
    const int w = client.right;
    const int h = client.bottom;
    const int margin = Scaled(Margin, data.dpi);
    const int buttonWidth = Scaled(ButtonWidth, data.dpi);
    const int buttonHeight = Scaled(ButtonHeight, data.dpi);
    const int listHeight = Scaled(ListHeight, data.dpi);
    const int errorHeight = Scaled(ErrorHeight, data.dpi);
    const int buttonTop = h - buttonHeight - margin;
    const int errorTop = buttonTop - margin - errorHeight;
    const int editTop = margin + listHeight + margin;
    const int width = std::max(w - 2 * margin, 0);
    // A combo box's height includes its drop-down part, so this is more than the closed list's
    // height used for editTop.
    MoveWindow(data.historyList, margin, margin, width, Scaled(ListDropHeight, data.dpi), TRUE);
    MoveWindow(data.editBox, margin, editTop, width, std::max(errorTop - margin - editTop, 0), TRUE);
    MoveWindow(data.errorLine, margin, errorTop, width, errorHeight, TRUE);
    MoveWindow(data.runButton, w - 2 * (buttonWidth + margin), buttonTop, buttonWidth, buttonHeight, TRUE);
    MoveWindow(data.cancelButton, w - buttonWidth - margin, buttonTop, buttonWidth, buttonHeight, TRUE);
}

void StartDialog(HWND dialog, QueryDialogData& data)
{
    // Stored before anything else, so that messages sent while the controls are made and the
    // window is sized find the data.
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&data));
    data.dpi = WindowDpi(dialog);
    if (data.dark)
        UseDarkTitleBar(dialog, true);
    SetWindowTextW(dialog, QueryDialogCaption);
    CreateControls(data, dialog);
    // Zero lifts the default limit on typed text, which would stop a long query at 32767
    // characters.
    SendMessageW(data.editBox, EM_LIMITTEXT, 0, 0);
    SetWindowTextW(data.editBox, data.text.c_str());
    SetWindowPos(dialog, nullptr, 0, 0, Scaled(StartWidth, data.dpi), Scaled(StartHeight, data.dpi),
                 SWP_NOMOVE | SWP_NOZORDER);
    // Comes after the sizing, because centring measures the dialog as it stands.
    CentreOverOwner(dialog);
    Layout(data, dialog);
    SetFocus(data.editBox);
    SendMessageW(data.editBox, EM_SETSEL, 0, -1);
}

void OnRun(HWND dialog, QueryDialogData& data)
{
    const std::wstring text = ControlText(data.editBox);
    std::wstring error;
    int caret = -1;
    // Without a check, any text is accepted.
    if (data.check && !data.check(text, error, caret)) {
        // The text stays as typed, the caret where the engine says it went
        // wrong.
        SetWindowTextW(data.errorLine, error.c_str());
        SetFocus(data.editBox);
        if (caret >= 0) {
            // Equal start and end place the caret without selecting; the next message scrolls it
            // into view.
            SendMessageW(data.editBox, EM_SETSEL, static_cast<WPARAM>(caret), caret);
            SendMessageW(data.editBox, EM_SCROLLCARET, 0, 0);
        }
        return;
    }
    // Written only on acceptance, so a cancelled dialog leaves the caller's text as it was.
    data.text = text;
    EndDialog(dialog, QueryDialogRun);
}

void OnHistoryChosen(QueryDialogData& data)
{
    const LRESULT chosen = SendMessageW(data.historyList, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers -1 when nothing is selected.
    if (chosen < 0 || static_cast<size_t>(chosen) >= data.history.size())
        return;
    SetWindowTextW(data.editBox, data.history[static_cast<size_t>(chosen)].c_str());
    // An error shown for the earlier text would not apply to this one.
    SetWindowTextW(data.errorLine, L"");
    SetFocus(data.editBox);
    SendMessageW(data.editBox, EM_SETSEL, 0, -1);
}

bool OnCommand(HWND dialog, QueryDialogData& data, WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case IDOK:
        OnRun(dialog, data);
        return true;
    // Esc and the title bar's close button arrive here too, as the dialog manager turns them into
    // IDCANCEL.
    case IDCANCEL:
        EndDialog(dialog, 0);
        return true;
    case QueryHistoryId:
        if (HIWORD(wParam) == CBN_SELCHANGE)
            OnHistoryChosen(data);
        return true;
    }
    return false;
}

INT_PTR CALLBACK QueryDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The dialog runs in the host's process: nothing may escape into its
    // modal loop. The dialog then ends as cancelled.
    try {
        QueryDialogData* data = DataOf(dialog);
        INT_PTR answer = FALSE;
        // The frame goes first and may update data->dpi; what it leaves unanswered, such as
        // colours in light mode, falls through to the switch.
        if (data && AnswerFrameMessage(dialog, message, wParam, lParam, data->dark, data->dpi, LeastSize, answer))
            return answer;
        switch (message) {
        case WM_INITDIALOG:
            StartDialog(dialog, *reinterpret_cast<QueryDialogData*>(lParam));
            return FALSE;  // the focus is set
        case WM_SIZE:
            // A WM_SIZE can come before the controls exist; StartDialog does its own layout once
            // they do.
            if (data && data->editBox)
                Layout(*data, dialog);
            return TRUE;
        case WM_COMMAND:
            return data && OnCommand(dialog, *data, wParam);
        }
    } catch (...) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int ShowQueryDialog(HWND owner, QueryDialogData& data)
{
    return static_cast<int>(RunResizableDialog(owner, QueryDialogProc, reinterpret_cast<LPARAM>(&data)));
}

/*
 * Shows one value in a modal window, as text or, when its bytes decode, as a picture, and reports
 * through an end code how the user left it. ShowCellDialog hands the caller's CellDialogData to
 * WM_INITDIALOG, where StartDialog ties it to the window and creates and fills the controls;
 * CellDialogProc finds it there again for later messages. That one struct carries input, control
 * handles and result, so it must outlive the dialog. Text passes through ToEditBoxText on the way
 * in and, if edited, through FromEditBoxText on OK, with crlfText remembering the stored kind of
 * line break.
 */
#include "editor/cell_dialog.h"

#include <algorithm>

#include "editor/dialog_frame.h"
#include "look/dark_paint.h"
#include "look/dpi.h"
#include "look/palette.h"

namespace {

// Sizes at 96 DPI.
constexpr int StartWidth = 640;
constexpr int StartHeight = 420;
constexpr int MinWidth = 360;
constexpr int MinHeight = 220;
// With "Save..." beside "Set NULL", so that the four buttons never overlap.
constexpr int MinWidthWithSave = 460;
constexpr int Margin = 8;
constexpr int ButtonWidth = 90;
constexpr int ButtonHeight = 26;
constexpr int LineHeight = 20;
constexpr int BytesBoxWidth = 70;

// Null until StartDialog has stored the pointer, so messages that arrive earlier must be handled
// without data.
CellDialogData* DataOf(HWND dialog)
{
    return reinterpret_cast<CellDialogData*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

void CreateControls(CellDialogData& data, HWND dialog)
{
    // Push buttons ignore WM_CTLCOLORBTN: dark ones are drawn by the dialog.
    const DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (data.dark ? BS_OWNERDRAW : BS_PUSHBUTTON);
    // ES_WANTRETURN lets Enter insert a line break instead of pressing the default button.
    DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (data.readOnly)
        editStyle |= ES_READONLY;
    data.editBox = CreateDialogControl(dialog, L"EDIT", L"", editStyle, WS_EX_CLIENTEDGE, CellEditId);
    data.setNullButton = CreateDialogControl(dialog, L"BUTTON", L"Set NULL", buttonStyle, 0, CellSetNullId);
    // BS_OWNERDRAW and BS_DEFPUSHBUTTON are both button types and cannot be combined, so the dark
    // OK button goes without the default style.
    data.okButton = CreateDialogControl(dialog, L"BUTTON", L"OK", data.dark ? buttonStyle : buttonStyle | BS_DEFPUSHBUTTON,
                                  0, IDOK);
    data.cancelButton =
        CreateDialogControl(dialog, L"BUTTON", data.readOnly ? L"Close" : L"Cancel", buttonStyle, 0, IDCANCEL);
    if (data.save)
        data.saveButton = CreateDialogControl(dialog, L"BUTTON", L"Save...", buttonStyle, 0, CellSaveId);
    // The save button is null when the caller gave no save function. The picture's controls do not
    // exist yet; StartPicture sets their font itself.
    for (HWND control : {data.editBox, data.setNullButton, data.okButton, data.cancelButton, data.saveButton}) {
        if (control)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(data.font), TRUE);
    }
}

// Fills the box around the picture and is also handed to DecodePicture, so both work from the same
// colour.
COLORREF BackgroundOf(const CellDialogData& data)
{
    return data.dark ? DarkPalette.background : GetSysColor(COLOR_BTNFACE);
}

// The picture is decoded once, at no more than the monitor's size: a
// larger one could never be shown larger.
void StartPicture(HWND dialog, CellDialogData& data)
{
    if (data.pictureBytes.empty())
        return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // Stands in as the bound when the monitor cannot be queried.
    SIZE bound{1920, 1080};
    if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor))
        bound = {monitor.rcMonitor.right - monitor.rcMonitor.left, monitor.rcMonitor.bottom - monitor.rcMonitor.top};
    auto picture = std::make_unique<Picture>();
    const bool decoded = DecodePicture(data.pictureBytes, bound, BackgroundOf(data), *picture);
    // Without a refusal text there is nothing to tell the user, and the dialog stays a plain text
    // one. With one, only the line is added, and the edit box remains visible.
    if (!decoded && picture->refusal.empty())
        return;
    const DWORD child = WS_CHILD | WS_VISIBLE;
    data.pictureLine = CreateDialogControl(dialog, L"STATIC", L"", child | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0,
                                           CellPictureLineId);
    SetWindowTextW(data.pictureLine, decoded ? DescribePicture(*picture, data.pictureBytes.size()).c_str()
                                             : picture->refusal.c_str());
    SendMessageW(data.pictureLine, WM_SETFONT, reinterpret_cast<WPARAM>(data.font), TRUE);
    if (!decoded)
        return;
    // SS_OWNERDRAW makes the control ask its parent to paint it: CellDialogProc gets WM_DRAWITEM
    // with CellPictureId and calls DrawPicture.
    data.pictureBox = CreateDialogControl(dialog, L"STATIC", L"", child | SS_OWNERDRAW, 0, CellPictureId);
    data.bytesBox =
        CreateDialogControl(dialog, L"BUTTON", L"Bytes", child | WS_TABSTOP | BS_AUTOCHECKBOX, 0, CellBytesId);
    SendMessageW(data.bytesBox, WM_SETFONT, reinterpret_cast<WPARAM>(data.font), TRUE);
    ShowWindow(data.editBox, SW_HIDE);
    // Set last: a non-null picture tells the other functions that the picture box and the "Bytes"
    // box were set up.
    data.picture = std::move(picture);
}

// The edit box and the picture box share one rectangle, so exactly one of them may be visible. The
// hidden edit box keeps its text.
void ShowBytes(CellDialogData& data, bool bytes)
{
    ShowWindow(data.editBox, bytes ? SW_SHOW : SW_HIDE);
    ShowWindow(data.pictureBox, bytes ? SW_HIDE : SW_SHOW);
}

// Reduced to fit the box, never enlarged, centred on the background.
void DrawPicture(const CellDialogData& data, const DRAWITEMSTRUCT& item)
{
    const RECT& box = item.rcItem;
    HBRUSH background = CreateSolidBrush(BackgroundOf(data));
    FillRect(item.hDC, &box, background);
    DeleteObject(background);
    const Picture& picture = *data.picture;
    const int boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
    // LayoutCellDialog clamps sizes to 0 in a small window, so an empty box can occur.
    if (boxWidth <= 0 || boxHeight <= 0)
        return;
    // The tighter side decides, and 1.0 prevents enlarging. A 1200 x 400 picture in a 600 x 300
    // box gets min(1, 0.5, 0.75) = 0.5, so it is drawn 600 x 200, 50 below the box's top.
    const double scale = std::min({1.0, static_cast<double>(boxWidth) / picture.width,
                                   static_cast<double>(boxHeight) / picture.height});
    // Rounded to the nearest pixel but at least 1, so a very flat picture does not vanish: a
    // height of 1 at scale 0.1 would otherwise round to 0.
    const int width = std::max(1, static_cast<int>(picture.width * scale + 0.5));
    const int height = std::max(1, static_cast<int>(picture.height * scale + 0.5));
    HDC memory = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(memory, picture.bitmap);
    SetStretchBltMode(item.hDC, HALFTONE);
    // Windows requires the brush origin to be set again after choosing HALFTONE, or the brush may
    // be misaligned.
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchBlt(item.hDC, box.left + (boxWidth - width) / 2, box.top + (boxHeight - height) / 2, width, height, memory,
               0, 0, picture.width, picture.height, SRCCOPY);
    // The bitmap belongs to data.picture and is used again at the next paint, so it must leave the
    // memory DC before that is deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void StartDialog(HWND dialog, CellDialogData& data)
{
    // Must come first: resizing below sends WM_SIZE to CellDialogProc, which finds the data only
    // through this pointer.
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&data));
    data.dpi = WindowDpi(dialog);
    if (data.dark)
        UseDarkTitleBar(dialog, true);
    SetWindowTextW(dialog, data.title.c_str());
    CreateControls(data, dialog);
    EnableWindow(data.okButton, !data.readOnly);
    EnableWindow(data.setNullButton, !data.readOnly && data.allowNull);
    // A limit of 0 lifts the edit control's default cap on how much the user can type.
    SendMessageW(data.editBox, EM_LIMITTEXT, 0, 0);
    // Taken from the stored text, because after ToEditBoxText each break is CR LF and the
    // difference is lost.
    data.crlfText = data.text.find(L"\r\n") != std::wstring::npos;
    SetWindowTextW(data.editBox, ToEditBoxText(data.text).c_str());
    // Needs the edit box from CreateControls, which it hides when the picture is shown.
    StartPicture(dialog, data);
    SetWindowPos(dialog, nullptr, 0, 0, Scaled(StartWidth, data.dpi), Scaled(StartHeight, data.dpi),
                 SWP_NOMOVE | SWP_NOZORDER);
    CentreOverOwner(dialog);
    // WM_SIZE comes only if the size really changed, so the first layout is not left to it.
    LayoutCellDialog(data, dialog);
    // With a picture the edit box is hidden and cannot usefully take the focus.
    SetFocus(data.picture ? data.bytesBox : data.editBox);
    SendMessageW(data.editBox, EM_SETSEL, 0, 0);
}

void OnOk(HWND dialog, CellDialogData& data)
{
    // Leaves data.text alone and reports no change, even if IDOK arrives while the OK button is
    // disabled.
    if (data.readOnly) {
        EndDialog(dialog, CellDialogNothing);
        return;
    }
    // Untouched, the text goes back exactly as it came: converting line
    // breaks would turn a value with mixed or lone-CR breaks into a change
    // the user never made.
    if (SendMessageW(data.editBox, EM_GETMODIFY, 0, 0)) {
        // New breaks take the stored kind: CR LF if the text held one, otherwise LF, also for a
        // text that had no breaks at all.
        data.text = FromEditBoxText(ControlText(data.editBox), data.crlfText);
    }
    EndDialog(dialog, CellDialogOk);
}

// True when the command was handled. Saving and switching the view leave the dialog open; the
// other commands end it.
bool OnCommand(HWND dialog, CellDialogData& data, int id)
{
    switch (id) {
    case IDOK:
        OnOk(dialog, data);
        return true;
    case IDCANCEL:
        EndDialog(dialog, CellDialogNothing);
        return true;
    case CellSetNullId:
        EndDialog(dialog, CellDialogSetNull);
        return true;
    case CellSaveId:
        if (data.save)
            data.save(dialog);
        return true;
    case CellBytesId:
        if (data.picture)
            ShowBytes(data, SendMessageW(data.bytesBox, BM_GETCHECK, 0, 0) == BST_CHECKED);
        return true;
    }
    return false;
}

}  // namespace

// Looks for a lone CR, which fails at once, and for a mix of kinds. "a\r\nb" and an empty text
// pass; "a\nb\r\nc" fails.
bool EditBoxKeepsLineBreaks(const std::wstring& text)
{
    bool crlf = false, lf = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            if (i + 1 == text.size() || text[i + 1] != L'\n')
                return false;
            crlf = true;
            // Steps over the LF of this pair, which would otherwise count as a lone LF and make
            // the text look mixed.
            ++i;
        } else if (text[i] == L'\n') {
            lf = true;
        }
    }
    return !(crlf && lf);
}

// Drops each CR and puts one before each LF, so "a\nb" and "a\r\nb" both become "a\r\nb", while
// the CR of "a\rb" disappears.
std::wstring ToEditBoxText(const std::wstring& text)
{
    std::wstring shown;
    // Room for one added CR per 16 characters; only a hint, as the string grows when there are
    // more.
    shown.reserve(text.size() + text.size() / 16);
    for (wchar_t c : text) {
        if (c == L'\r')
            continue;
        if (c == L'\n')
            shown += L'\r';
        shown += c;
    }
    return shown;
}

// Reverses ToEditBoxText for a text of one kind of break: CRs are dropped, and put back before
// each LF only if crlf is set.
std::wstring FromEditBoxText(const std::wstring& shown, bool crlf)
{
    std::wstring text;
    text.reserve(shown.size());
    for (wchar_t c : shown) {
        if (c == L'\r')
            continue;
        if (c == L'\n' && crlf)
            text += L'\r';
        text += c;
    }
    return text;
}

int ShowCellDialog(HWND owner, CellDialogData& data)
{
    return static_cast<int>(RunResizableDialog(owner, CellDialogProc, reinterpret_cast<LPARAM>(&data)));
}

// Places everything from the bottom up: buttons, then the optional picture line, then the value in
// what remains. Runs once from StartDialog and again on each WM_SIZE.
void LayoutCellDialog(CellDialogData& data, HWND dialog)
{
    RECT client{};
    GetClientRect(dialog, &client);
    const int w = client.right;
    const int h = client.bottom;
    const int margin = Scaled(Margin, data.dpi);
    const int buttonWidth = Scaled(ButtonWidth, data.dpi);
    const int buttonHeight = Scaled(ButtonHeight, data.dpi);
    const int buttonTop = h - buttonHeight - margin;
    // The line about the picture stands between the value and the buttons.
    const int lineHeight = data.pictureLine ? Scaled(LineHeight, data.dpi) : 0;
    // At 96 DPI a client height of 380 puts the buttons at 346 and leaves 346 - 16 = 330 for the
    // value. With the picture line it is 330 - 28 = 302, so the value ends at 310 and the line
    // runs from 318 to 338.
    const int valueHeight = std::max(buttonTop - 2 * margin - (lineHeight ? lineHeight + margin : 0), 0);
    // Moved even while hidden, so ShowBytes can switch views without a new layout.
    MoveWindow(data.editBox, margin, margin, std::max(w - 2 * margin, 0), valueHeight, TRUE);
    if (data.pictureBox) {
        MoveWindow(data.pictureBox, margin, margin, std::max(w - 2 * margin, 0), valueHeight, TRUE);
        // Drawn whole again at the new scale, not only where it grew.
        InvalidateRect(data.pictureBox, nullptr, FALSE);
    }
    if (data.pictureLine) {
        const int lineTop = buttonTop - margin - lineHeight;
        // A refused picture has a line but no "Bytes" box; the line then takes the box's width
        // too.
        const int boxWidth = data.bytesBox ? Scaled(BytesBoxWidth, data.dpi) : 0;
        MoveWindow(data.pictureLine, margin, lineTop, std::max(w - 3 * margin - boxWidth, 0), lineHeight, TRUE);
        if (data.bytesBox)
            MoveWindow(data.bytesBox, w - margin - boxWidth, lineTop, boxWidth, lineHeight, TRUE);
    }
    MoveWindow(data.setNullButton, margin, buttonTop, buttonWidth, buttonHeight, TRUE);
    MoveWindow(data.okButton, w - 2 * (buttonWidth + margin), buttonTop, buttonWidth, buttonHeight, TRUE);
    MoveWindow(data.cancelButton, w - buttonWidth - margin, buttonTop, buttonWidth, buttonHeight, TRUE);
    // At 96 DPI this button ends at 196 and OK starts at w - 196, so they would meet at a client
    // width of 392.
    if (data.saveButton)
        MoveWindow(data.saveButton, 2 * margin + buttonWidth, buttonTop, buttonWidth, buttonHeight, TRUE);
}

INT_PTR CALLBACK CellDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The dialog runs in the host's process: nothing may escape into its
    // modal loop, out of memory included. The dialog then ends as cancelled.
    try {
        CellDialogData* data = DataOf(dialog);
        INT_PTR answer = FALSE;
        // Before the frame, which draws the owner-drawn buttons of dark mode.
        if (message == WM_DRAWITEM && data && data->picture && wParam == CellPictureId) {
            DrawPicture(*data, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        // The larger minimum width applies only when the fourth button exists.
        if (data && AnswerFrameMessage(dialog, message, wParam, lParam, data->dark, data->dpi,
                                       {data->save ? MinWidthWithSave : MinWidth, MinHeight},
                                       answer))
            return answer;
        switch (message) {
        case WM_INITDIALOG:
            StartDialog(dialog, *reinterpret_cast<CellDialogData*>(lParam));
            return FALSE;  // the focus is set
        case WM_SIZE:
            // The edit box is the first control CreateControls makes; until then there is nothing
            // to lay out.
            if (data && data->editBox)
                LayoutCellDialog(*data, dialog);
            return TRUE;
        case WM_COMMAND:
            return data && OnCommand(dialog, *data, LOWORD(wParam));
        }
    } catch (...) {
        EndDialog(dialog, CellDialogNothing);
        return TRUE;
    }
    return FALSE;
}

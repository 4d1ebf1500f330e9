// What the viewer's dialogs share: a resizable frame made from a template
// with no controls, whose procedure makes its controls and caption itself,
// so that the plug-in needs no resources.
#pragma once

#include <windows.h>

#include <string>

// Runs the dialog modally over `owner`, which is disabled meanwhile;
// `data` reaches the procedure's WM_INITDIALOG. -1 when it cannot be made.
INT_PTR RunResizableDialog(HWND owner, DLGPROC procedure, LPARAM data);

HWND CreateDialogControl(HWND dialog, const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
                         int id);

// The whole text of a control.
std::wstring ControlText(HWND control);

// Centred over its owner, also where that puts part of it out of sight.
void CentreOverOwner(HWND dialog);

// The frame's part of a dialog procedure: the least size (given at 96 DPI),
// a move to a monitor of other scaling (dpi follows it; the caller lays its
// controls out on the WM_SIZE that follows), and in dark mode the colours
// of its controls and its owner-drawn buttons. True when the message was
// answered, with the procedure's result in `answer`.
bool AnswerFrameMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool dark, UINT& dpi, SIZE least,
                        INT_PTR& answer);

// Copying cells and rows to the clipboard, and selecting every row.
#pragma once

#include <windows.h>

#include <string>

struct ViewerInstance;

// Ctrl+C and the host's copy command: the selected cell when at most one row
// is selected and a cell is selected, else the selected rows.
void CopySelection(ViewerInstance& viewer);

// The selected cell; a long one read again in full when its row has a rowid.
void CopyCell(ViewerInstance& viewer);

// The selected rows in display order, cells joined by TAB, rows by CR LF.
void CopySelectedRows(ViewerInstance& viewer);

void SelectAllRows(ViewerInstance& viewer);

// The cells of display position `position` joined by TAB, without the row
// number; the position must be valid.
std::wstring RowText(const ViewerInstance& viewer, size_t position);

// RowText appended to out, for callers that reuse one buffer per row.
void AppendRowText(const ViewerInstance& viewer, size_t position, std::wstring& out);

// Replaces the clipboard's content with the text as CF_UNICODETEXT alone.
// Does nothing when another program holds the clipboard.
void PutTextOnClipboard(HWND owner, const std::wstring& text);

// A large copy is put on the clipboard as a promise (delayed rendering): the
// text is made at once, but handed over only when a program asks for it, or
// when the viewer's window goes. These answer the clipboard's messages.
void RenderClipboardText(ViewerInstance& viewer);      // WM_RENDERFORMAT
void RenderAllClipboardText(ViewerInstance& viewer);   // WM_RENDERALLFORMATS
void DropClipboardText(ViewerInstance& viewer);        // WM_DESTROYCLIPBOARD, and at release

inline constexpr wchar_t NoMemoryForCopyMessage[] =
    L"Not enough memory to copy the selected rows. The clipboard is unchanged.";

// Texts of at least this many units are handed over on demand.
inline constexpr size_t DelayedClipboardUnits = size_t{1} << 20;

// SetClipboardData and the clipboard block's GlobalAlloc, replaceable so that
// a refusal and a lack of memory can be shown.
extern HANDLE(WINAPI* setClipboardData)(UINT format, HANDLE data);
extern HGLOBAL(WINAPI* globalAlloc)(UINT flags, SIZE_T bytes);

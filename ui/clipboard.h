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

// SetClipboardData, replaceable so that a refusal can be shown.
extern HANDLE(WINAPI* setClipboardData)(UINT format, HANDLE data);

// The widths of the grid's columns. They come from the rows the user sees,
// never from every row: a list view sizing a column automatically asks for
// the text of every item it holds, which for half a million rows takes
// minutes.
#pragma once

#include <windows.h>

struct ViewerInstance;

// The grid's header control.
HWND HeaderOf(HWND grid);

// A message about the grid's columns (inserting, deleting), handed to the
// list view's own procedure past the viewer's subclasses of the grid, none of
// which takes such messages. Columns come by the thousand, and each message
// passed down the subclass chain costs a look-up of the chain: under Wine a
// call to its server, which for a wide table added up to most of a second.
LRESULT SendColumnMessage(HWND grid, UINT message, WPARAM wParam, LPARAM lParam);

// One column of the grid: its header text, alignment (LVCFMT_*) and width.
void InsertGridColumn(HWND grid, int index, const wchar_t* text, int format, int width);

// Inserts the data columns from grid column `firstGridColumn` on, each sized
// to the rows the grid holds, with the header text whole, within bounds; the
// last one also to the rest of the grid's width. Called while the grid holds
// only its first page.
void AddDataColumns(const ViewerInstance& viewer, int firstGridColumn);

// After a change of the window's DPI: every column keeps its share of the
// text it shows, within the limits at the new DPI.
void ScaleColumnWidths(const ViewerInstance& viewer, UINT oldDpi);

// A double click on a header divider, which reaches the grid as its
// header's WM_NOTIFY, sizes the column to the rows in view instead of letting
// the list view measure every row. True when the message was that.
bool AnswerDividerDoubleClick(HWND grid, UINT message, LPARAM lParam);

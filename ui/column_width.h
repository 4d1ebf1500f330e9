// The widths of the grid's columns. They come from the rows the user sees,
// never from every row: a list view sizing a column automatically asks for
// the text of every item it holds, which for half a million rows takes
// minutes.
#pragma once

struct ViewerInstance;

// Sizes the data columns to the rows the grid holds, with the header text
// whole, within bounds. Called while the grid holds only its first page.
void SizeDataColumns(const ViewerInstance& viewer);

// A double click on a header divider sizes the column to the rows in view
// instead of letting the list view measure every row.
void InstallColumnSizing(ViewerInstance& viewer);
void RemoveColumnSizing(ViewerInstance& viewer);

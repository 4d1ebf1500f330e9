// Save cell to file: one value, whole, into a file the user names.
#pragma once

#include <windows.h>

#include <cstddef>

struct ViewerInstance;

// The menu's item: a valid cell is selected and is not NULL, which has no
// bytes to save.
bool SelectedCellMaySave(const ViewerInstance& viewer);

// The menu's command, on the selected cell.
void SaveSelectedCell(ViewerInstance& viewer);

// Loaded row `row` (an index into rows), data column `column`; the Save
// dialog and any message are owned by `owner`. Runs also from inside the
// cell dialog: it asks only that the viewer is still open.
void SaveCellToFile(ViewerInstance& viewer, size_t row, size_t column, HWND owner);

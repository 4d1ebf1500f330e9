// The selected cell: set by clicks on data cells, named in the status line.
#pragma once

#include <windows.h>

struct ViewerInstance;

// point is in the grid's client coordinates.
void SelectCellAt(ViewerInstance& viewer, POINT point);

// Writes statusBase followed by the selected cell's row number and column.
void ShowCellStatus(ViewerInstance& viewer);


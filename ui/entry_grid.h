// The grid and its header showing an entry's rows: all at once when it is
// read, or from the first screenful on while a load goes on.
#pragma once

#include <windows.h>

#include <cstddef>

#include "db/loading.h"

struct ViewerInstance;

// No columns and no items: the grid asks for no text while the next entry
// is read.
void ClearGrid(HWND grid);

// The rows that fill the grid, plus one.
size_t FirstPageRows(HWND grid);

// The loaded entry in the grid and the status line, the columns sized to
// its first rows.
void ShowEntry(ViewerInstance& viewer);
// The grid already shows the first rows, sized and maybe scrolled, with a
// cell selected: it only learns of the rest.
void ShowRestOfEntry(ViewerInstance& viewer);

// From inside a load: the grid gets its columns, sized to the rows stored so
// far (at least a screenful), and shows them; the load goes on.
void ShowFirstRows(ViewerInstance& viewer, const LoadedEntry& loaded, size_t firstPage);

// From inside a load whose first rows are shown: the grid and the status
// line learn how many rows are stored now.
void ShowMoreRows(ViewerInstance& viewer, size_t rowsRead);

// From inside a load whose first rows are shown: the status line alone says
// how many rows are stored now, keeping the selected cell's part.
void ShowLoadCount(ViewerInstance& viewer, size_t rowsRead);

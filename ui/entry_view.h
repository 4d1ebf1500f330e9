// Making one catalogue entry the current one: reading it, then showing it in
// the grid, its header and the status line.
#pragma once

#include <string>

struct ViewerInstance;

// Loads entry `index`; an index outside the catalogue loads nothing, and
// failures show in the status line. Does nothing while a load runs. Returns
// false when the viewer was closed during the load: it is gone then.
bool LoadEntry(ViewerInstance& viewer, int index);

// The summary of the loaded entry: counts, how the load ended, the library.
std::wstring EntryStatusText(const ViewerInstance& viewer);

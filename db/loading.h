// Loading one catalogue entry into memory and showing it in the grid.
#pragma once

#include <cstddef>

struct ViewerInstance;

// The most rows kept for one entry; the rest are reported, not read.
inline constexpr size_t MaxLoadedRows = 500000;

// Makes entry `index` the current one. An index outside the catalogue loads
// nothing; failures show in the status line.
void LoadEntry(ViewerInstance& viewer, int index);

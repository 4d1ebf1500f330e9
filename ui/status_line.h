// The status line under the grid: what the loaded entry is, how a load, a
// sort or a copy of a locked file gets on, and after either the selected
// cell's part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ViewerInstance;

// Shows `text`, kept as the line's base, and the selected cell's part.
void ShowStatus(ViewerInstance& viewer, std::wstring text);

// The summary of the loaded entry: counts, how the load ended, the library.
std::wstring EntryStatusText(const ViewerInstance& viewer);
// Shows that summary anew, with the selected cell's part.
void ShowEntryStatus(ViewerInstance& viewer);

std::wstring LoadProgressText(size_t rowsRead);
std::wstring SortProgressText(size_t keysRead);
std::wstring CopyProgressText(uint64_t bytesCopied);

// The host's find command over the rows held for the grid.
#pragma once

#include <string_view>

struct ViewerInstance;

// The host's search flags.
inline constexpr int SearchFindFirst = 1;
inline constexpr int SearchMatchCase = 2;
inline constexpr int SearchWholeWords = 4;  // not honoured: cells are not split into words
inline constexpr int SearchBackwards = 8;

// Finds the next row (in display order, from beside the lowest selected row
// or from an end) whose cells, joined by TAB, contain the needle; makes it
// the only selected row and scrolls it into view. False when there is none;
// the grid is then left as it was.
bool SearchRows(ViewerInstance& viewer, std::wstring_view needle, int flags);

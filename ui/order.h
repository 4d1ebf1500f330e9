// The display order of the loaded rows and sorting by a column.
#pragma once

#include <optional>
#include <string_view>

#include <cstdint>
#include <vector>

#include "db/row_store.h"

struct ViewerInstance;

// The cell's value when the whole cell reads as a floating-point number
// (leading white space, sign, decimal or 0x-hexadecimal forms, INF, INFINITY,
// NAN), with the period as decimal point whatever the user's locale.
std::optional<double> ParseNumber(std::wstring_view cell);

// True when the row holding x goes before the row holding y.
bool CompareCells(std::wstring_view x, std::wstring_view y, bool ascending);

// The rows' indices in the order of `column`, as every sort of the viewer
// orders them: numbers by value, other text by its upper case, ties in the
// order the rows are stored in.
void SortRows(const RowStore& rows, size_t column, bool ascending, std::vector<int32_t>& order);

// The order of every loaded row (kept whole), then the rows a filter keeps.
void RebuildOrder(ViewerInstance& viewer);
// Only the rows a filter keeps, from the order kept whole: no sort again.
void RefilterOrder(ViewerInstance& viewer);
void ShowSortArrows(ViewerInstance& viewer);

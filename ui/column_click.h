// A click on a column's header: the rows sorted by that column, or back in
// load order from "#", among the loaded rows or by the database.
#pragma once

struct ViewerInstance;

// gridColumn counts the row-number column as 0.
void HandleColumnClick(ViewerInstance& viewer, int gridColumn);

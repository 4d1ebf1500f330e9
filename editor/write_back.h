// The command behind a double click on a cell, F2, Enter and the menu's cell
// entry: show the selected cell's whole value and, when the user changes it,
// write it back to the file with one UPDATE addressed by rowid.
#pragma once

struct ViewerInstance;

void EditSelectedCell(ViewerInstance& viewer);

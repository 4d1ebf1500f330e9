// The viewer's connection for the queries the user runs: opened on the file
// read (its private copy, where another program holds the file) for the
// query dialog and a query entry, and closed when the query entry goes.
#pragma once

#include <string>

struct ViewerInstance;

// SQLite's result code; SqliteOk when the connection is open.
int OpenViewerQueryConnection(ViewerInstance& viewer);
void CloseQueryConnection(ViewerInstance& viewer);

// What the status line or the dialog says when it could not be opened.
std::wstring QueryConnectionError(int result);

// The list of things the user can open: tables, then views, then the raw
// schema table.
#pragma once

#include <string>

struct ViewerInstance;

struct CatalogueEntry {
    std::wstring label;      // drop-down text: "[table] name", "[view] name", ...
    std::string plainQuery;  // UTF-8
    std::string rowidQuery;  // UTF-8; empty unless the entry is a table
    std::string tableName;   // UTF-8, unquoted; empty unless the entry is a table
};

void RefreshCatalogue(ViewerInstance& viewer);

// "SQL query...": the query dialog, and the query entry it adds.
#pragma once

#include <cstddef>

struct ViewerInstance;

// Opens the query dialog; a query that may run becomes an entry after the
// schema entry, chosen and loaded. The entry shown stays until then.
void AskQuery(ViewerInstance& viewer);

// Posted to the viewer window when the table list's last item is chosen:
// the dialog opens once the list's own notification has returned.
inline constexpr unsigned AskQueryMessage = 0x0400 + 0x55;  // WM_USER range: the window is the plug-in's own

// The most query entries kept in the table list, and queries remembered.
inline constexpr size_t MaxQueryEntries = 10;
inline constexpr size_t MaxRememberedQueries = 20;

// Making one catalogue entry the current one: reading it (from a private
// copy where another program holds the file), then showing it.
#pragma once

#include <cstddef>
#include <string>

#include "db/loading.h"

struct ViewerInstance;
struct sqlite3;

// Loads entry `index`, its rows in the order the database is asked for; an
// index outside the catalogue loads nothing, and failures show in the status
// line. Asked while a load runs, it stops that load, and the call that
// started it loads `index` instead. Then, too, a file the host switched to
// meanwhile (pendingDb) is adopted and its first entry loaded. Returns false
// when the viewer was closed during a load: it is gone then.
bool LoadEntry(ViewerInstance& viewer, int index, RowOrder order = {});

// Loads entry `index` from the viewer's own message loop instead of now: the
// host's exports must return before anything that delivers its messages
// runs. The old entry is forgotten at once. A later request replaces this
// one; when the message cannot be posted, the entry is loaded at once.
void PostLoad(ViewerInstance& viewer, int index);

// Loads the current entry again, in the order given, from the viewer's own
// message like PostLoad. The rows shown stay until the load begins: this is
// asked from inside the grid's own notification, whose columns must outlive
// it.
void PostReload(ViewerInstance& viewer, RowOrder order);

// The posted message: loads what PostLoad or PostReload asked for, unless a later request
// replaced it (the generation differs) or another load took its place.
void RunPostedLoad(ViewerInstance& viewer, uint32_t generation);

// Posted to the viewer window by PostLoad; wParam is the request's generation.
inline constexpr unsigned PostedLoadMessage = 0x0400 + 0x54;  // WM_USER range: the window is the plug-in's own

// Makes db, open on pathUtf8, the viewer's file: the old connections close,
// and the catalogue and the table list are read anew, keeping the query
// entries when asked (a copy of the same file). Loads nothing.
void AdoptFile(ViewerInstance& viewer, sqlite3* db, std::string pathUtf8, bool keepQueries = false);

// The table list's last item, after every entry: it opens the query dialog.
inline constexpr wchar_t QueryListItem[] = L"SQL query...";

// Puts the catalogue's labels into the table list, then QueryListItem; the
// first one chosen.
void FillTableList(ViewerInstance& viewer);

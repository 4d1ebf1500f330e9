// What the viewer does while a load runs, a copy of a locked file is made,
// or that copy is checked. The host's thread is busy reading, so now and
// then the load looks at the thread's queue and delivers what waits there: an Esc for the grid or the table list stops it, and everything
// else is handled as usual (the viewer's commands do nothing meanwhile). As
// soon as a screenful of rows is stored the grid shows them, and then learns
// of more a few times a second. No thread and no timer are involved.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/loading.h"
#include "db/private_copy.h"

struct ViewerInstance;

struct LoadLook {
    ViewerInstance* viewer = nullptr;
    const LoadedEntry* loaded = nullptr;  // what the read fills
    size_t firstPage = 1;                 // rows that fill the grid, plus one
    bool rowsShown = false;               // the grid shows the rows read so far
    // A read whose rows come in another order than they are shown in (a
    // sort's keys, or the rows they chose) shows only its count, as the
    // keys' when `sorting`.
    bool showsRows = true;
    bool sorting = false;
    ULONGLONG started = 0;  // GetTickCount64 at the start of the load
    ULONGLONG nextLook = 0;
    ULONGLONG nextProgress = 0;
    ULONGLONG nextGrowth = 0;  // when the grid's count may grow again
};

LoadLook StartLoadLook(ViewerInstance& viewer, const LoadedEntry& loaded, size_t firstPage);

// The watch to hand to ReadEntry; look must outlive the read.
LoadWatch WatchOf(LoadLook& look);

// A copy of a file another program holds looks at the queue the same way:
// Esc stops it, and after half a second the status line counts its bytes.
struct CopyLook {
    ViewerInstance* viewer = nullptr;
    ULONGLONG started = 0;
    ULONGLONG nextLook = 0;
    ULONGLONG nextProgress = 0;
};

CopyLook StartCopyLook(ViewerInstance& viewer);

// The watch to hand to MakePrivateCopy; look must outlive the copy.
CopyWatch WatchOf(CopyLook& look);

// The check of a copy, its entry shown, looks at the queue the same way: Esc
// stops it. It has no progress to show.
struct CheckLook {
    ViewerInstance* viewer = nullptr;
    ULONGLONG nextLook = 0;
};

CheckLook StartCheckLook(ViewerInstance& viewer);

// The watch to hand to CheckPrivateCopy; look must outlive the check.
CheckWatch WatchOf(CheckLook& look);

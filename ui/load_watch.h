// What the viewer does while a load runs. The host's thread is busy reading,
// so now and then the load looks at the thread's queue: an Esc for the grid or
// the table list stops it, and after a moment the status line shows how far
// it has come. No thread and no timer are involved.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "db/loading.h"

struct ViewerInstance;

struct LoadLook {
    ViewerInstance* viewer = nullptr;
    ULONGLONG started = 0;  // GetTickCount64 at the start of the load
    ULONGLONG nextLook = 0;
    ULONGLONG nextProgress = 0;
};

LoadLook StartLoadLook(ViewerInstance& viewer);

// The watch to hand to ReadEntry; look must outlive the read.
LoadWatch WatchOf(LoadLook& look);

std::wstring LoadProgressText(size_t rowsRead);

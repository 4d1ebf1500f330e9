#include <windows.h>

#include "plugin/viewer.h"

// Only the module handle is kept. Nothing is undone at detach: the SQLite
// library stays loaded and the window class registered until the process ends.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        moduleInstance = instance;
    return TRUE;
}

#include <windows.h>

#include "plugin/viewer.h"
#include "viewer/instance.h"

// The SQLite library stays loaded and the window class registered until the
// process ends. A host that unloads the plug-in while viewers are open gets
// their files back (only on FreeLibrary: at process exit nothing is left to
// hand back to).
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        moduleInstance = instance;
    else if (reason == DLL_PROCESS_DETACH && !reserved)
        ReleaseViewersAtUnload();
    return TRUE;
}

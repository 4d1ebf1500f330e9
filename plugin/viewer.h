// The life of one viewer: creation in the host's window, switching to another
// file, release.
#pragma once

#include <windows.h>

#include <string>

struct ViewerInstance;

// The plug-in's own module, kept by DllMain.
extern HINSTANCE moduleInstance;

// The common controls were initialised and registration of the viewer's
// window class was attempted (once per process, successful or not).
extern bool classRegistered;

// Returns the viewer window, or null when the file is not taken.
HWND CreateViewer(HWND parent, const std::string& pathUtf8);

// Releases everything the instance owns and frees it; destroys no window.
void DestroyViewer(ViewerInstance* viewer);

// What ListCloseWindow does once the window is gone: DestroyViewer, or, while
// a modal call is under way, only the connections, leaving the rest to the
// end of that call.
void ReleaseClosedViewer(ViewerInstance* viewer);

// Moves an existing viewer to another file. False leaves it as it was.
bool SwitchViewerFile(ViewerInstance& viewer, const std::string& pathUtf8);

// The file starts with the 16-byte SQLite 3 header string.
bool HasSqliteSignature(const std::string& pathUtf8);

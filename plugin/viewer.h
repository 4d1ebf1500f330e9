// The life of one viewer: creation in the host's window, switching to another
// file, release.
#pragma once

#include <windows.h>

#include <string>

struct ViewerInstance;

// The common controls were initialised and registration of the viewer's
// window class was attempted (once per process, successful or not).
extern bool classRegistered;

// Returns the viewer window, or null when the file is not taken.
// The show flags ask for dark mode or not.
HWND CreateViewer(HWND parent, const std::string& pathUtf8, int showFlags);

// ListCloseWindow: destroys the viewer window, whose last message frees the
// record (FinishViewerWindow); inside one of its loops only marks it closed.
void CloseViewer(HWND window);

// The module is unloaded while viewers still live (their windows too):
// their files and memory are released, and their windows left inert, so
// that no message reaches code that is gone.
void ReleaseViewersAtUnload();

// Moves an existing viewer to another file. False leaves it as it was.
// The file is opened at once; its first entry is loaded from the viewer's
// own message, or, during a load, once that load, which this stops, has
// unwound.
bool SwitchViewerFile(ViewerInstance& viewer, const std::string& pathUtf8);

// The file starts with the 16-byte SQLite 3 header string.
bool HasSqliteSignature(const std::string& pathUtf8);

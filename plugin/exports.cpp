#include "plugin/exports.h"

#include <algorithm>
#include <cstring>

#include "db/text.h"
#include "look/theme.h"
#include "plugin/search.h"
#include "plugin/viewer.h"
#include "ui/clipboard.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"

// The host calls these on its own thread and knows nothing of C++: no
// exception may leave them. Out of memory fails the call in the interface's
// own way.
HWND __stdcall ListLoad(HWND parentWin, char* fileToLoad, int showFlags)
{
    try {
        return CreateViewer(parentWin, AnsiToUtf8(fileToLoad), showFlags);
    } catch (...) {
        return nullptr;
    }
}

HWND __stdcall ListLoadW(HWND parentWin, WCHAR* fileToLoad, int showFlags)
{
    try {
        return CreateViewer(parentWin, WideToUtf8(fileToLoad), showFlags);
    } catch (...) {
        return nullptr;
    }
}

int __stdcall ListLoadNext(HWND parentWin, HWND listWin, char* fileToLoad, int showFlags)
{
    try {
        std::wstring path = Utf8ToWide(AnsiToUtf8(fileToLoad).c_str(), -1);
        return ListLoadNextW(parentWin, listWin, path.data(), showFlags);
    } catch (...) {
        return ListError;
    }
}

int __stdcall ListLoadNextW(HWND, HWND listWin, WCHAR* fileToLoad, int showFlags)
{
    ViewerInstance* viewer = InstanceOf(listWin);
    // Under a modal call (the cell dialog, say) the code waiting for it
    // relies on the file and rows it started with; the host then loads the
    // file into a new viewer instead. A load is stopped and then switched.
    if (!viewer || viewer->state == ViewerState::InModalCall || viewer->state == ViewerState::Closed)
        return ListError;
    try {
        if (!SwitchViewerFile(*viewer, WideToUtf8(fileToLoad)))
            return ListError;
        ApplyShowFlags(*viewer, showFlags);
        return ListOk;
    } catch (...) {
        return ListError;
    }
}

void __stdcall ListCloseWindow(HWND listWin)
{
    // A window of somebody else is not ours to destroy.
    if (!IsViewerWindow(listWin))
        return;
    // The instance goes with the window's last message, so that messages
    // sent while the window is destroyed still find it.
    try {
        CloseViewer(listWin);
    } catch (...) {
    }
}

void __stdcall ListGetDetectString(char* detectString, int maxLength)
{
    if (!detectString || maxLength <= 0)
        return;
    const size_t length = std::min(sizeof DetectString - 1, static_cast<size_t>(maxLength) - 1);
    std::memcpy(detectString, DetectString, length);
    detectString[length] = '\0';
}

void __stdcall ListSetDefaultParams(void*) {}

int __stdcall ListSearchText(HWND listWin, char* searchString, int searchParameter)
{
    try {
        std::wstring needle = Utf8ToWide(AnsiToUtf8(searchString).c_str(), -1);
        return ListSearchTextW(listWin, needle.data(), searchParameter);
    } catch (...) {
        return ListError;
    }
}

int __stdcall ListSearchTextW(HWND listWin, WCHAR* searchString, int searchParameter)
{
    // A viewer closed during a modal call lingers, hidden, until the call ends.
    ViewerInstance* viewer = InstanceOf(listWin);
    // During a load the rows are not there yet.
    if (!viewer || !MayRunCommand(*viewer) || !searchString)
        return ListError;
    try {
        return SearchRows(*viewer, searchString, searchParameter) ? ListOk : ListError;
    } catch (...) {
        return ListError;
    }
}

int __stdcall ListSendCommand(HWND listWin, int command, int parameter)
{
    ViewerInstance* viewer = InstanceOf(listWin);
    if (viewer && command == ListCommandNewParameters && MayChangeLook(*viewer)) {
        try {
            ApplyShowFlags(*viewer, parameter);
            return ListOk;
        } catch (...) {
            return ListError;
        }
    }
    if (!viewer || !MayRunCommand(*viewer))
        return ListError;
    try {
        switch (command) {
        case ListCommandCopy:
            CopySelection(*viewer);
            return ListOk;
        case ListCommandSelectAll:
            SelectAllRows(*viewer);
            return ListOk;
        }
    } catch (...) {
    }
    return ListError;
}

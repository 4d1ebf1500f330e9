#include "plugin/exports.h"

#include <algorithm>
#include <cstring>

#include "db/text.h"
#include "plugin/instance.h"
#include "plugin/viewer.h"

HWND __stdcall ListLoad(HWND parentWin, char* fileToLoad, int)
{
    return CreateViewer(parentWin, AnsiToUtf8(fileToLoad));
}

HWND __stdcall ListLoadW(HWND parentWin, WCHAR* fileToLoad, int)
{
    return CreateViewer(parentWin, WideToUtf8(fileToLoad));
}

int __stdcall ListLoadNext(HWND parentWin, HWND listWin, char* fileToLoad, int showFlags)
{
    std::wstring path = Utf8ToWide(AnsiToUtf8(fileToLoad).c_str(), -1);
    return ListLoadNextW(parentWin, listWin, path.data(), showFlags);
}

int __stdcall ListLoadNextW(HWND, HWND listWin, WCHAR* fileToLoad, int)
{
    ViewerInstance* viewer = InstanceOf(listWin);
    // Under a modal call (the cell dialog, say) the code waiting for it
    // relies on the file and rows it started with; the host then loads the
    // file into a new viewer instead.
    if (!viewer || viewer->modalCalls > 0 || viewer->closed)
        return ListError;
    return SwitchViewerFile(*viewer, WideToUtf8(fileToLoad)) ? ListOk : ListError;
}

void __stdcall ListCloseWindow(HWND listWin)
{
    // The instance goes with the window's last message, so that messages
    // sent while the window is destroyed still find it.
    CloseViewer(listWin);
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

int __stdcall ListSearchText(HWND, char*, int) { return ListError; }

int __stdcall ListSearchTextW(HWND, WCHAR*, int) { return ListError; }

int __stdcall ListSendCommand(HWND, int, int) { return ListError; }

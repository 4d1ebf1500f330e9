// The lister plug-in interface: the functions the host calls. On x64 there is
// a single calling convention, so the names stand undecorated in the export
// table (see Tessaline.def).
#pragma once

#include <windows.h>

extern "C" {
HWND __stdcall ListLoad(HWND parentWin, char* fileToLoad, int showFlags);
HWND __stdcall ListLoadW(HWND parentWin, WCHAR* fileToLoad, int showFlags);
int __stdcall ListLoadNext(HWND parentWin, HWND listWin, char* fileToLoad, int showFlags);
int __stdcall ListLoadNextW(HWND parentWin, HWND listWin, WCHAR* fileToLoad, int showFlags);
void __stdcall ListCloseWindow(HWND listWin);
void __stdcall ListGetDetectString(char* detectString, int maxLength);
void __stdcall ListSetDefaultParams(void* defaultParams);
int __stdcall ListSearchText(HWND listWin, char* searchString, int searchParameter);
int __stdcall ListSearchTextW(HWND listWin, WCHAR* searchString, int searchParameter);
int __stdcall ListSendCommand(HWND listWin, int command, int parameter);
}

// The host offers the plug-in these extensions and any file starting with
// "SQLite f"; the plug-in then checks the whole 16-byte header itself.
inline constexpr char DetectString[] =
    "EXT=\"SQLITE\" | EXT=\"SQLITE3\" | EXT=\"DB\" | EXT=\"DB3\" | EXT=\"S3DB\" | EXT=\"SDB\" | "
    "([0]=\"S\" & [1]=\"Q\" & [2]=\"L\" & [3]=\"i\" & [4]=\"t\" & [5]=\"e\" & [6]=\" \" & [7]=\"f\")";
static_assert(sizeof DetectString - 1 == 158);

// Results of the integer exports.
inline constexpr int ListOk = 0;
inline constexpr int ListError = 1;

// Commands of ListSendCommand that the viewer serves.
inline constexpr int ListCommandCopy = 1;
inline constexpr int ListCommandNewParameters = 2;  // the parameter holds the new show flags
inline constexpr int ListCommandSelectAll = 3;

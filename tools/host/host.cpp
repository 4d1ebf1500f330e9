// A stand-in for the file manager's Lister: a top-level window that loads the
// plug-in, hands it database files and reacts to the keys it passes back.
//
//   host.exe [--plugin FILE] [--dark] [--screenshot FILE.png [--shot-at MS]] [--find TEXT] [--query SQL] [--filter TEXT] DATABASE...
//
// Esc closes, N and P move to the next and previous database through
// ListLoadNextW. Ctrl+F (or F7) opens a find dialog, F3 finds the next row
// and Shift+F3 the previous one through ListSearchTextW; Ctrl+C and Ctrl+A
// go to the viewer as the copy and select-all commands of ListSendCommand.
// --dark loads in dark mode (show flag 128), and Ctrl+D switches between dark
// and light through the "new parameters" command, as the file manager does
// when the user changes its mode.
// --find searches for TEXT once the file is shown. --query plays a user
// asking the database: it picks "SQL query..." in the viewer's table list,
// types SQL into the query dialog and presses Run. --filter clicks into the
// viewer's filter box and types TEXT there, a key at a time. With --screenshot the
// window saves its picture once the viewer has settled, and closes; with
// --shot-at the window is shown before the file is loaded and the picture is
// taken MS milliseconds after, while a long load still runs.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <iterator>
#include <string>
#include <vector>

#include "png.h"

namespace {

using ListLoadWFn = HWND(__stdcall*)(HWND, WCHAR*, int);
using ListLoadNextWFn = int(__stdcall*)(HWND, HWND, WCHAR*, int);
using ListCloseWindowFn = void(__stdcall*)(HWND);
using ListSearchTextWFn = int(__stdcall*)(HWND, WCHAR*, int);
using ListSendCommandFn = int(__stdcall*)(HWND, int, int);

// The host's search flags and commands, as the plug-in interface numbers them.
constexpr int FindFirst = 1, FindMatchCase = 2, FindWholeWords = 4, FindBackwards = 8;
constexpr int CommandCopy = 1, CommandNewParameters = 2, CommandSelectAll = 3;
constexpr int ShowFlagDarkMode = 128;

struct Host {
    ListLoadWFn listLoadW = nullptr;
    ListLoadNextWFn listLoadNextW = nullptr;
    ListCloseWindowFn listCloseWindow = nullptr;
    ListSearchTextWFn listSearchTextW = nullptr;
    ListSendCommandFn listSendCommand = nullptr;
    std::vector<std::wstring> paths;
    size_t current = 0;
    HWND viewer = nullptr;
    std::wstring screenshot;
    int showFlags = 0;
    int exitCode = 0;

    // The find dialog (modeless) and the last search, for F3.
    HWND findDialog = nullptr;
    FINDREPLACEW find{};
    wchar_t findText[256] = {};
    std::wstring lastSearch;
    int lastFlags = 0;
    std::wstring findAtStart;
    std::wstring queryAtStart;
    std::wstring filterAtStart;
} host;

UINT findMessage;

constexpr UINT_PTR ScreenshotTimer = 1;
// The viewer loads from its own posted message once ListLoadW has returned,
// and refuses a find until the load is done: the search at start waits.
constexpr UINT_PTR FindAtStartTimer = 2;
constexpr UINT FindAtStartDelayMs = 500;
// The query at start: asked once the first entry is shown, then typed once
// the dialog is there (the timer is delivered by the dialog's own loop).
constexpr UINT_PTR QueryAtStartTimer = 3;
constexpr UINT_PTR QueryDialogTimer = 4;
constexpr UINT QueryDialogPollMs = 100;
constexpr wchar_t QueryDialogCaption[] = L"Tessaline - SQL query";
constexpr int QueryEditId = 160;
constexpr UINT_PTR FilterAtStartTimer = 5;

// What a user does to ask a query: the table list's last item.
void AskViewerForQuery(HWND window)
{
    HWND list = host.viewer ? FindWindowExW(host.viewer, nullptr, L"ComboBox", nullptr) : nullptr;
    const LRESULT count = list ? SendMessageW(list, CB_GETCOUNT, 0, 0) : 0;
    if (count <= 0)
        return;
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(count - 1), 0);
    SendMessageW(host.viewer, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    SetTimer(window, QueryDialogTimer, QueryDialogPollMs, nullptr);
}

void TypeQueryWhenAsked(HWND window)
{
    HWND dialog = FindWindowW(nullptr, QueryDialogCaption);
    if (!dialog)
        return;
    KillTimer(window, QueryDialogTimer);
    SetDlgItemTextW(dialog, QueryEditId, host.queryAtStart.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// As the user types into the filter box: the box takes the focus, and each
// character comes as its key's message would.
void TypeFilterAtStart()
{
    HWND box = host.viewer ? FindWindowExW(host.viewer, nullptr, L"Edit", nullptr) : nullptr;
    if (!box)
        return;
    SetFocus(box);
    for (wchar_t c : host.filterAtStart)
        PostMessageW(box, WM_CHAR, c, 1);
}

void ShowTitle(HWND window)
{
    std::wstring title = L"Lister - " + host.paths[host.current];
    if (!host.viewer)
        title += L" (not shown)";
    SetWindowTextW(window, title.c_str());
}

void CloseViewer();

// As the Lister does: the viewer is asked to take the next file; when it
// declines (not a database, or busy with a dialog), it is closed and the
// file loaded afresh.
void MoveTo(HWND window, size_t index)
{
    if (index >= host.paths.size())
        return;
    if (!host.viewer || host.listLoadNextW(window, host.viewer, host.paths[index].data(), host.showFlags) != 0) {
        CloseViewer();
        RECT client{};
        GetClientRect(window, &client);
        host.viewer = host.listLoadW(window, host.paths[index].data(), host.showFlags);
        if (host.viewer)
            MoveWindow(host.viewer, 0, 0, client.right, client.bottom, TRUE);
    }
    host.current = index;
    ShowTitle(window);
}

// One search through the plug-in; the title says when nothing was found.
void Search(HWND window, const std::wstring& text, int flags)
{
    if (!host.viewer || !host.listSearchTextW || text.empty())
        return;
    std::wstring copy = text;
    const bool found = host.listSearchTextW(host.viewer, copy.data(), flags) == 0;
    ShowTitle(window);
    if (!found) {
        std::wstring title = L"Lister - " + host.paths[host.current] + L" - not found: " + text;
        SetWindowTextW(window, title.c_str());
        MessageBeep(MB_ICONASTERISK);
    }
    host.lastSearch = text;
    host.lastFlags = flags & ~FindFirst;
}

void OpenFindDialog(HWND window)
{
    if (host.findDialog) {
        SetFocus(host.findDialog);
        return;
    }
    host.find = FINDREPLACEW{};
    host.find.lStructSize = sizeof host.find;
    host.find.hwndOwner = window;
    host.find.Flags = FR_DOWN;
    host.find.lpstrFindWhat = host.findText;
    host.find.wFindWhatLen = static_cast<WORD>(std::size(host.findText));
    host.findDialog = FindTextW(&host.find);
}

// The find dialog's "Find Next": a new text starts from the top (or the
// bottom, searching up); the same text again goes on from the row found.
void OnFindMessage(HWND window, const FINDREPLACEW& find)
{
    if (find.Flags & FR_DIALOGTERM) {
        host.findDialog = nullptr;
        return;
    }
    if (!(find.Flags & FR_FINDNEXT))
        return;
    int flags = 0;
    if (find.Flags & FR_MATCHCASE)
        flags |= FindMatchCase;
    if (find.Flags & FR_WHOLEWORD)
        flags |= FindWholeWords;
    if (!(find.Flags & FR_DOWN))
        flags |= FindBackwards;
    const std::wstring text = find.lpstrFindWhat;
    if (text != host.lastSearch)
        flags |= FindFirst;
    Search(window, text, flags);
}

// Keys the Lister keeps for itself, whichever of its windows has the focus.
bool HandleListerKey(HWND window, const MSG& message)
{
    if (message.message != WM_KEYDOWN || (message.hwnd != window && !IsChild(window, message.hwnd)))
        return false;
    const bool ctrl = GetKeyState(VK_CONTROL) & 0x8000;
    const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
    switch (message.wParam) {
    case 'F':
        if (!ctrl)
            return false;
        OpenFindDialog(window);
        return true;
    case VK_F7:
        OpenFindDialog(window);
        return true;
    case VK_F3:
        if (host.lastSearch.empty())
            OpenFindDialog(window);
        else
            Search(window, host.lastSearch, shift ? host.lastFlags | FindBackwards : host.lastFlags & ~FindBackwards);
        return true;
    case 'D':
        if (!ctrl || shift || !host.listSendCommand)
            return false;
        host.showFlags ^= ShowFlagDarkMode;
        if (host.viewer)
            host.listSendCommand(host.viewer, CommandNewParameters, host.showFlags);
        return true;
    case 'C':
    case 'A':
        if (!ctrl || shift || !host.viewer || !host.listSendCommand)
            return false;
        host.listSendCommand(host.viewer, message.wParam == 'C' ? CommandCopy : CommandSelectAll, 0);
        return true;
    }
    return false;
}

void CloseViewer()
{
    if (host.viewer)
        host.listCloseWindow(host.viewer);
    host.viewer = nullptr;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (host.viewer)
            MoveWindow(host.viewer, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_KEYDOWN:
        // The keys the viewer passes back to its Lister.
        if (wParam == VK_ESCAPE)
            DestroyWindow(window);
        else if (wParam == 'N')
            MoveTo(window, host.current + 1);
        else if (wParam == 'P' && host.current > 0)
            MoveTo(window, host.current - 1);
        return 0;
    case WM_TIMER:
        if (wParam == FindAtStartTimer) {
            KillTimer(window, FindAtStartTimer);
            Search(window, host.findAtStart, FindFirst);
        }
        if (wParam == QueryAtStartTimer) {
            KillTimer(window, QueryAtStartTimer);
            AskViewerForQuery(window);
        }
        if (wParam == QueryDialogTimer)
            TypeQueryWhenAsked(window);
        if (wParam == FilterAtStartTimer) {
            KillTimer(window, FilterAtStartTimer);
            TypeFilterAtStart();
        }
        if (wParam == ScreenshotTimer) {
            KillTimer(window, ScreenshotTimer);
            if (!SaveWindowPng(window, host.screenshot.c_str()))
                host.exitCode = 3;
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
        if (host.findDialog)
            DestroyWindow(host.findDialog);
        CloseViewer();
        PostQuitMessage(host.exitCode);
        return 0;
    }
    if (message == findMessage && findMessage) {
        OnFindMessage(window, *reinterpret_cast<const FINDREPLACEW*>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring BesideExecutable(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring result(path, length);
    result.resize(result.find_last_of(L"\\/") + 1);
    return result + name;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring plugin = BesideExecutable(L"Tessaline.wlx64");
    UINT shotAt = 0;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--plugin" && i + 1 < argc)
            plugin = argv[++i];
        else if (arg == L"--screenshot" && i + 1 < argc)
            host.screenshot = argv[++i];
        else if (arg == L"--shot-at" && i + 1 < argc)
            shotAt = static_cast<UINT>(_wtoi(argv[++i]));
        else if (arg == L"--dark")
            host.showFlags |= ShowFlagDarkMode;
        else if (arg == L"--find" && i + 1 < argc)
            host.findAtStart = argv[++i];
        else if (arg == L"--query" && i + 1 < argc)
            host.queryAtStart = argv[++i];
        else if (arg == L"--filter" && i + 1 < argc)
            host.filterAtStart = argv[++i];
        else
            host.paths.push_back(arg);
    }
    LocalFree(argv);
    if (host.paths.empty()) {
        MessageBoxW(nullptr, L"usage: host.exe [--plugin FILE] [--dark] [--screenshot FILE.png [--shot-at MS]] [--find TEXT] "
                    L"[--query SQL] [--filter TEXT] DATABASE...", L"host", MB_OK);
        return 2;
    }

    HMODULE module = LoadLibraryW(plugin.c_str());
    if (!module)
        return 2;
    host.listLoadW = reinterpret_cast<ListLoadWFn>(GetProcAddress(module, "ListLoadW"));
    host.listLoadNextW = reinterpret_cast<ListLoadNextWFn>(GetProcAddress(module, "ListLoadNextW"));
    host.listCloseWindow = reinterpret_cast<ListCloseWindowFn>(GetProcAddress(module, "ListCloseWindow"));
    if (!host.listLoadW || !host.listLoadNextW || !host.listCloseWindow)
        return 2;
    // Optional: without them there is no find and no copy command.
    host.listSearchTextW = reinterpret_cast<ListSearchTextWFn>(GetProcAddress(module, "ListSearchTextW"));
    host.listSendCommand = reinterpret_cast<ListSendCommandFn>(GetProcAddress(module, "ListSendCommand"));
    findMessage = RegisterWindowMessageW(FINDMSGSTRINGW);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"TessalineHostLister";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Lister", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  0, 0, 1000, 680, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 2;

    if (!host.screenshot.empty() && shotAt > 0) {
        // The load delivers the timer's message while it runs: the picture
        // is taken, and the window closed, from inside ListLoadW.
        ShowWindow(window, show);
        UpdateWindow(window);
        SetTimer(window, ScreenshotTimer, shotAt, nullptr);
    }
    host.viewer = host.listLoadW(window, host.paths[0].data(), host.showFlags);
    if (IsWindow(window)) {
        if (!host.viewer)
            host.exitCode = 1;
        ShowTitle(window);
        ShowWindow(window, show);
        UpdateWindow(window);
        if (!host.findAtStart.empty())
            SetTimer(window, FindAtStartTimer, FindAtStartDelayMs, nullptr);
        if (!host.queryAtStart.empty())
            SetTimer(window, QueryAtStartTimer, FindAtStartDelayMs, nullptr);
        if (!host.filterAtStart.empty())
            SetTimer(window, FilterAtStartTimer, FindAtStartDelayMs, nullptr);
        if (!host.screenshot.empty() && shotAt == 0)
            SetTimer(window, ScreenshotTimer, 1500, nullptr);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (host.findDialog && IsDialogMessageW(host.findDialog, &message))
            continue;
        if (HandleListerKey(window, message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

// A stand-in for the file manager's Lister: a top-level window that loads the
// plug-in, hands it database files and reacts to the keys it passes back.
//
//   host.exe [--plugin FILE] [--screenshot FILE.png] DATABASE...
//
// Esc closes, N and P move to the next and previous database through
// ListLoadNextW. With --screenshot the window saves its picture once the
// viewer has settled, and closes.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "png.h"

namespace {

using ListLoadWFn = HWND(__stdcall*)(HWND, WCHAR*, int);
using ListLoadNextWFn = int(__stdcall*)(HWND, HWND, WCHAR*, int);
using ListCloseWindowFn = void(__stdcall*)(HWND);

struct Host {
    ListLoadWFn listLoadW = nullptr;
    ListLoadNextWFn listLoadNextW = nullptr;
    ListCloseWindowFn listCloseWindow = nullptr;
    std::vector<std::wstring> paths;
    size_t current = 0;
    HWND viewer = nullptr;
    std::wstring screenshot;
    int exitCode = 0;
} host;

constexpr UINT_PTR ScreenshotTimer = 1;

void ShowTitle(HWND window)
{
    std::wstring title = L"Lister - " + host.paths[host.current];
    if (!host.viewer)
        title += L" (not shown)";
    SetWindowTextW(window, title.c_str());
}

void MoveTo(HWND window, size_t index)
{
    if (!host.viewer || index >= host.paths.size())
        return;
    if (host.listLoadNextW(window, host.viewer, host.paths[index].data(), 0) == 0) {
        host.current = index;
        ShowTitle(window);
    }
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
        if (wParam == ScreenshotTimer) {
            KillTimer(window, ScreenshotTimer);
            if (!SaveWindowPng(window, host.screenshot.c_str()))
                host.exitCode = 3;
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
        CloseViewer();
        PostQuitMessage(host.exitCode);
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
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--plugin" && i + 1 < argc)
            plugin = argv[++i];
        else if (arg == L"--screenshot" && i + 1 < argc)
            host.screenshot = argv[++i];
        else
            host.paths.push_back(arg);
    }
    LocalFree(argv);
    if (host.paths.empty()) {
        MessageBoxW(nullptr, L"usage: host.exe [--plugin FILE] [--screenshot FILE.png] DATABASE...", L"host", MB_OK);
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

    host.viewer = host.listLoadW(window, host.paths[0].data(), 0);
    if (!host.viewer)
        host.exitCode = 1;
    ShowTitle(window);
    ShowWindow(window, show);
    UpdateWindow(window);
    if (!host.screenshot.empty())
        SetTimer(window, ScreenshotTimer, 1500, nullptr);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

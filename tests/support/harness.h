// What the tests need to play the host: the plug-in loaded as the host loads
// it, a top-level window standing for the Lister, databases made on the fly,
// and readers for what the viewer's controls show.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct ViewerInstance;

// ---- the plug-in, loaded from beside the test program -----------------------

struct Plugin {
    HMODULE module = nullptr;
    HWND(__stdcall* ListLoad)(HWND, char*, int) = nullptr;
    HWND(__stdcall* ListLoadW)(HWND, WCHAR*, int) = nullptr;
    int(__stdcall* ListLoadNext)(HWND, HWND, char*, int) = nullptr;
    int(__stdcall* ListLoadNextW)(HWND, HWND, WCHAR*, int) = nullptr;
    void(__stdcall* ListCloseWindow)(HWND) = nullptr;
    void(__stdcall* ListGetDetectString)(char*, int) = nullptr;
    void(__stdcall* ListSetDefaultParams)(void*) = nullptr;
    int(__stdcall* ListSearchText)(HWND, char*, int) = nullptr;
    int(__stdcall* ListSearchTextW)(HWND, WCHAR*, int) = nullptr;
    int(__stdcall* ListSendCommand)(HWND, int, int) = nullptr;
};

// Loaded once per test program; a failed load fails the calling test.
const Plugin& LoadPlugin();
std::wstring PluginPath();

// ---- files ---------------------------------------------------------------

// A fresh folder under the temporary folder, removed with its files.
struct TempDir {
    std::wstring path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::wstring File(const std::wstring& name) const { return path + L"\\" + name; }
};

// Runs the SQL script on a new database file; fails the test on an error.
void MakeDatabase(const std::wstring& path, const std::string& sql);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
// Nothing holds the file open: it can be opened exclusively (Windows refuses
// that while any handle or connection has it).
bool FileIsFree(const std::wstring& path);

// ---- the Lister window ----------------------------------------------------

// A top-level window like the host's Lister. Keys the viewer passes back
// (posted WM_KEYDOWN) are recorded in postedKeys. Sent ListerBusyMessage, it
// keeps its thread busy for wParam milliseconds, as a host slow to paint
// would; a load that delivers the thread's messages pauses meanwhile.
constexpr UINT ListerBusyMessage = WM_APP + 40;

struct PostedKey {
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const PostedKey&) const = default;
};

struct ListerWindow {
    HWND hwnd = nullptr;
    std::vector<PostedKey> postedKeys;
    explicit ListerWindow(int width = 900, int height = 600);
    ~ListerWindow();
    ListerWindow(const ListerWindow&) = delete;
    ListerWindow& operator=(const ListerWindow&) = delete;
};

// A viewer opened through ListLoadW in its own Lister window and closed with
// ListCloseWindow.
struct OpenViewer {
    ListerWindow lister;
    HWND window = nullptr;
    explicit OpenViewer(const std::wstring& path, int width = 900, int height = 600);
    ~OpenViewer();
    OpenViewer(const OpenViewer&) = delete;
    OpenViewer& operator=(const OpenViewer&) = delete;
    ViewerInstance& viewer() const;
};

// Delivers what is waiting in this thread's queue.
void PumpMessages();

// Ends the test program, failing, and names the test and what was still
// running after `waitedMs`: a thread that outlives its bound may hold
// references into the test's frame, or a lock of the heap or of SQLite, so
// neither returning nor cutting it off alone is safe.
[[noreturn]] void EndProgramStillRunning(const char* what, DWORD waitedMs);

// A helper thread that this thread waits for only while it keeps delivering
// messages: the helper may be sending to one of this thread's windows (a
// window text, a list view's count), and such a send is answered only when
// this thread looks at its queue. A helper still running after timeoutMs
// fails the test and is cut off, so that a missing behaviour fails with a
// message instead of hanging until ctest gives up.
class HelperThread {
public:
    explicit HelperThread(std::function<void()> body, DWORD timeoutMs = 60000);
    ~HelperThread() { Join(); }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    void Join();

private:
    static DWORD WINAPI Run(void* self);
    std::function<void()> body_;
    std::atomic<bool> done_{false};
    DWORD timeoutMs_;
    HANDLE thread_ = nullptr;  // a thread of the system's own, so that it can be cut off
};

// A message-only window of the thread that makes it, running `action` each
// time it is sent or posted its message. While the viewer runs a modal loop
// or a load on the test's thread, another thread (a dialog driver, a watcher)
// acts on that thread through it, the way the host's own messages arrive from
// inside any loop that delivers them.
struct ThreadActor {
    HWND hwnd = nullptr;
    std::function<void()> action;
    explicit ThreadActor(std::function<void()> action = {});
    ~ThreadActor();
    ThreadActor(const ThreadActor&) = delete;
    ThreadActor& operator=(const ThreadActor&) = delete;
    void Post() const;
    // From another thread: true when the action ran within the wait.
    bool Send(DWORD timeoutMs = 5000) const;
};

// ---- reading the controls --------------------------------------------------

std::wstring WindowText(HWND window);
int ItemCount(HWND grid);
std::wstring ItemText(HWND grid, int item, int subItem);
HWND GridHeader(HWND grid);
int HeaderCount(HWND grid);
int HeaderFormat(HWND grid, int item);
std::wstring HeaderText(HWND grid, int item);
int ColumnWidth(HWND grid, int column);
std::vector<std::wstring> ComboItems(HWND combo);
RECT ChildRect(HWND child);  // in the parent's client coordinates

// Runs `action` on a helper thread as soon as a status line's text starts
// with `prefix` (the progress of a load or of a copy), and keeps that text.
// `read` is how the helper reads it; WindowText asks the line's thread, which
// answers only while it looks at its queue: from inside the load, or while
// Finish waits.
struct WhenStatusShows {
    std::wstring progress;  // the first text seen with the prefix
    std::atomic<bool> acted{false};
    HelperThread helper;
    WhenStatusShows(HWND statusLine, std::wstring prefix, std::function<void()> action,
                    std::function<std::wstring(HWND)> read = WindowText);
    void Finish() { helper.Join(); }
};

// ---- driving it as a user would --------------------------------------------

// A left click on a header item, through the header control's own messages.
void ClickHeader(HWND grid, int item);
// A click (or double click) on a grid cell, at the cell's centre.
void ClickCell(HWND grid, int item, int subItem, bool doubleClick = false);
// Chooses an item of the drop-down list as the user's selection does.
void ChooseTableListItem(HWND viewerWindow, HWND combo, int index);

// Holds Ctrl and Shift as GetKeyState reports them to this thread, for as
// long as it lives.
class HeldKeys {
public:
    HeldKeys(bool ctrl, bool shift);
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    BYTE saved_[256];
};

std::string Narrow(const std::wstring& text);  // UTF-8, for messages
std::wstring Wide(const char* utf8);            // UTF-16 of SQLite's texts, for expected values
std::wstring Lowered(std::wstring text);        // as CharLowerBuffW lowers it, as a find compares
std::string ToAnsi(const std::wstring& text);  // the ANSI code page, for the ANSI exports

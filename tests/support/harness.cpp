/*
 * Plays the host for the tests: it loads the plug-in from the test program's own folder, opens a
 * viewer inside a real top-level window, and reads or drives the viewer's controls with window
 * messages. The functions that imitate a user send their input and then call PumpMessages, so that
 * messages queued by the input are handled before the test looks at the result. Code on other
 * threads meets the window's thread in two ways: HelperThread::Join keeps that thread answering
 * sends while it waits, and ThreadActor runs a callback on the thread that made it.
 */
#include "harness.h"

#include <commctrl.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <utility>

#include "viewer/instance.h"

// ---- the plug-in ------------------------------------------------------------

std::wstring PluginPath()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // With C:\out\tests.exe the cut after the last separator leaves C:\out\, to which the
    // plug-in's file name is added. With no separator, npos + 1 wraps to 0 and only the bare file
    // name remains.
    std::wstring result(path, length);
    result.resize(result.find_last_of(L"\\/") + 1);
    return result + L"Tessaline.wlx64";
}

const Plugin& LoadPlugin()
{
    // The lambda runs on the first call only, and the module stays loaded until the process ends.
    // The two expectations below run on every call, so a failed load is reported in each test that
    // asks for the plug-in, not just in the first.
    static Plugin plugin = [] {
        Plugin p;
        p.module = LoadLibraryW(PluginPath().c_str());
        if (!p.module)
            return p;
        // Deduces each slot's own function pointer type for the cast. An export the module lacks
        // leaves its slot null, and only ListLoadW is checked for that, so a test of another
        // export has to check its slot.
        auto get = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(p.module, name));
        };
        get(p.ListLoad, "ListLoad");
        get(p.ListLoadW, "ListLoadW");
        get(p.ListLoadNext, "ListLoadNext");
        get(p.ListLoadNextW, "ListLoadNextW");
        get(p.ListCloseWindow, "ListCloseWindow");
        get(p.ListGetDetectString, "ListGetDetectString");
        get(p.ListSetDefaultParams, "ListSetDefaultParams");
        get(p.ListSearchText, "ListSearchText");
        get(p.ListSearchTextW, "ListSearchTextW");
        get(p.ListSendCommand, "ListSendCommand");
        return p;
    }();
    EXPECT_NE(plugin.module, nullptr) << "cannot load " << Narrow(PluginPath());
    EXPECT_NE(plugin.ListLoadW, nullptr);
    return plugin;
}

// ---- files -------------------------------------------------------------------

TempDir::TempDir()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static unsigned counter;
    for (;;) {
        // The process id keeps test programs running side by side apart, and the counter separates
        // folders within one program. CreateDirectoryW fails on an existing folder, so one left by
        // an earlier process with the same id is passed over for the next number.
        path = std::wstring(base) + L"tessaline-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        if (CreateDirectoryW(path.c_str(), nullptr))
            break;
    }
}

TempDir::~TempDir()
{
    // Only files directly in the folder are deleted. A subfolder, or a file still open without
    // delete sharing, stays, and RemoveDirectoryW then leaves the folder in place, so viewers and
    // databases must be closed first.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                DeleteFileW((path + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

void MakeDatabase(const std::wstring& path, const std::string& sql)
{
    // Opened by its UTF-8 name: sqlite3_open16 would make a UTF-16 database.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Narrow(path).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // The script runs statement by statement and stops at the first error, leaving the effects of
    // the earlier ones. The message belongs to SQLite and is released with sqlite3_free, which
    // accepts null.
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    // ASSERT_NE returns from this function only; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    // A file that cannot be opened reads as an empty string, just like an empty file.
    if (!file)
        return bytes;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    fclose(file);
    return bytes;
}

bool FileIsFree(const std::wstring& path)
{
    // Share mode 0 makes the open fail while another handle exists. It also fails for a missing or
    // read-only file, so false does not always mean that the file is in use.
    HANDLE exclusive =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exclusive == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(exclusive);
    return true;
}

// ---- the Lister window ---------------------------------------------------------

namespace {

LRESULT CALLBACK ListerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until the constructor stores the pointer, so messages sent during CreateWindowExW go to
    // the default handling.
    auto* lister = reinterpret_cast<ListerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_KEYDOWN && lister) {
        lister->postedKeys.push_back({wParam, lParam});
        return 0;
    }
    if (message == ListerBusyMessage) {
        Sleep(static_cast<DWORD>(wParam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

ListerWindow::ListerWindow(int width, int height)
{
    // A class name can be registered only once per process, so later windows reuse the first
    // result.
    static bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ListerProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = L"TestLister";
        return RegisterClassW(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    // Sized by its client area, which is what the viewer fills.
    RECT rect{0, 0, width, height};
    // Moves left and top below zero as well, so the outer size is taken from differences. With
    // borders of 8, a width of 900 becomes -8 to 908, and 916 is passed on.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    hwnd = CreateWindowExW(0, L"TestLister", L"Lister", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                           rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    // The window keeps this object's address, so the object must stay where it was built for as
    // long as the window lives.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
}

ListerWindow::~ListerWindow()
{
    if (hwnd)
        DestroyWindow(hwnd);
}

OpenViewer::OpenViewer(const std::wstring& path, int width, int height) : lister(width, height)
{
    // ListLoadW takes a writable buffer, so it gets a copy instead of the caller's constant
    // string.
    std::wstring copy = path;
    window = LoadPlugin().ListLoadW(lister.hwnd, copy.data(), 0);
    EXPECT_NE(window, nullptr) << "ListLoadW declined " << Narrow(path);
    PumpMessages();
}

OpenViewer::~OpenViewer()
{
    // The lister member is destroyed after this body, so the viewer closes while its parent window
    // still exists.
    if (window)
        LoadPlugin().ListCloseWindow(window);
}

ViewerInstance& OpenViewer::viewer() const
{
    auto* instance = InstanceOf(window);
    // A reference cannot stand for a missing instance. The exception ends the test's body, and
    // GoogleTest reports it as a failure.
    if (!instance)
        throw std::runtime_error("no viewer instance");
    return *instance;
}

void PumpMessages()
{
    MSG message;
    // PeekMessageW also delivers messages sent from other threads, even when it finds nothing
    // posted and returns false. HelperThread::Join and MenuDriver::Finish rely on this. The loop
    // ends once the queue is empty and does not wait for more.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void EndProgramStillRunning(const char* what, DWORD waitedMs)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s.%s: %s was still running after %lu ms; the test program ends here\n",
                 test ? test->test_suite_name() : "?", test ? test->name() : "?", what, waitedMs);
    // TerminateProcess skips the C runtime's shutdown, so buffered output would be lost without
    // these flushes. It also runs no DLL detach code, which could block on a lock the stuck thread
    // holds.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    // Reached only if TerminateProcess returns; it keeps the promise of [[noreturn]].
    ExitProcess(3);
}

HelperThread::HelperThread(std::function<void()> body, DWORD timeoutMs)
    : body_(std::move(body)), timeoutMs_(timeoutMs)
{
    // Started in the body, when all members are initialised, because Run uses them at once. If
    // creation fails, thread_ stays null and Join returns immediately.
    thread_ = CreateThread(nullptr, 0, &HelperThread::Run, this, 0, nullptr);
    if (!thread_) {
        ADD_FAILURE() << "no helper thread: " << GetLastError();
        done_ = true;
    }
}

DWORD WINAPI HelperThread::Run(void* self)
{
    auto& helper = *static_cast<HelperThread*>(self);
    try {
        helper.body_();
    } catch (...) {
    }
    helper.done_ = true;
    return 0;
}

// The helper is the last member, so progress and acted exist before its thread starts and outlive
// the join in its destructor.
WhenStatusShows::WhenStatusShows(HWND statusLine, std::wstring prefix, std::function<void()> action,
                                 std::function<std::wstring(HWND)> read)
    : helper([this, statusLine, prefix = std::move(prefix), action = std::move(action), read = std::move(read)] {
          // The 30 second limit is below the helper's default of 60, so a prefix that never shows
          // normally ends with acted still false instead of ending the program.
          for (const ULONGLONG deadline = GetTickCount64() + 30000; GetTickCount64() < deadline; Sleep(10)) {
              const std::wstring text = read(statusLine);
              // True only for a match at position 0, so the prefix in the middle of the text does
              // not count. An empty prefix matches the first text read.
              if (text.rfind(prefix, 0) == 0) {
                  // Written before acted is set: another thread may read this plain string once it
                  // sees acted true, or after Finish.
                  progress = text;
                  action();
                  acted = true;
                  return;
              }
          }
      })
{
}

void HelperThread::Join()
{
    // Also the way out on a second call, such as the destructor's after an explicit Join, because
    // the handle is exchanged for null below.
    if (!thread_)
        return;
    // The time counts from this call, not from the start of the thread.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs_;
    while (!done_ && GetTickCount64() < deadline) {
        PumpMessages();
        Sleep(5);
    }
    // Its captures die with the caller's frame, so it must not run on.
    if (!done_)
        EndProgramStillRunning("a helper thread", timeoutMs_);
    // Once done_ is set the thread has only its return left, so this wait is normally very short.
    WaitForSingleObject(thread_, 5000);
    CloseHandle(std::exchange(thread_, nullptr));
}

namespace {

constexpr UINT ActMessage = WM_APP + 41;

LRESULT CALLBACK ThreadActorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* actor = reinterpret_cast<ThreadActor*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message != ActMessage || !actor)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    if (actor->action)
        actor->action();
    // Tells Send that the action was reached. The default handling gives 0 for this message, and
    // an actor with an empty action still answers 1.
    return 1;
}

}  // namespace

ThreadActor::ThreadActor(std::function<void()> action) : action(std::move(action))
{
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ThreadActorProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TestThreadActor";
        return RegisterClassW(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    // A message-only window belongs to the thread that creates it, so that thread runs the action,
    // and it must also be the one that destroys the actor.
    hwnd = CreateWindowExW(0, L"TestThreadActor", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ThreadActor::~ThreadActor()
{
    if (hwnd)
        DestroyWindow(hwnd);
}

// Returns at once; the action runs when the owning thread next takes messages from its queue.
void ThreadActor::Post() const { PostMessageW(hwnd, ActMessage, 0, 0); }

bool ThreadActor::Send(DWORD timeoutMs) const
{
    DWORD_PTR result = 0;
    // A timeout makes the call itself return 0, so both parts are needed. The timeout bounds the
    // wait, not the action: one already running continues, so false does not prove that nothing
    // happened.
    return SendMessageTimeoutW(hwnd, ActMessage, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &result) && result == 1;
}

// ---- reading the controls --------------------------------------------------------

std::wstring WindowText(HWND window)
{
    int length = GetWindowTextLengthW(window);
    // One more unit for the terminator: "abc" needs 4 and is cut back to 3. The reported length
    // may exceed the real one, so the count of copied characters decides the final size.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

int ItemCount(HWND grid) { return static_cast<int>(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0)); }

std::wstring ItemText(HWND grid, int item, int subItem)
{
    std::wstring buffer(4096, L'\0');
    LVITEMW lvItem{};
    lvItem.iSubItem = subItem;
    lvItem.pszText = buffer.data();
    lvItem.cchTextMax = static_cast<int>(buffer.size());
    // The message returns the characters copied, without the terminator. Text beyond 4095
    // characters is cut off by the buffer.
    LRESULT length = SendMessageW(grid, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lvItem));
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

HWND GridHeader(HWND grid) { return reinterpret_cast<HWND>(SendMessageW(grid, LVM_GETHEADER, 0, 0)); }

int HeaderCount(HWND grid) { return static_cast<int>(SendMessageW(GridHeader(grid), HDM_GETITEMCOUNT, 0, 0)); }

int HeaderFormat(HWND grid, int item)
{
    HDITEMW hdItem{};
    // The header fills only the fields named in the mask. The format combines several flags, among
    // them alignment and sort arrows, so a test should pick out the bits it means.
    hdItem.mask = HDI_FORMAT;
    SendMessageW(GridHeader(grid), HDM_GETITEMW, item, reinterpret_cast<LPARAM>(&hdItem));
    return hdItem.fmt;
}

std::wstring HeaderText(HWND grid, int item)
{
    wchar_t buffer[512] = {};
    HDITEMW hdItem{};
    hdItem.mask = HDI_TEXT;
    hdItem.pszText = buffer;
    hdItem.cchTextMax = 512;
    SendMessageW(GridHeader(grid), HDM_GETITEMW, item, reinterpret_cast<LPARAM>(&hdItem));
    return buffer;
}

int ColumnWidth(HWND grid, int column)
{
    return static_cast<int>(SendMessageW(grid, LVM_GETCOLUMNWIDTH, column, 0));
}

std::vector<std::wstring> ComboItems(HWND combo)
{
    std::vector<std::wstring> items;
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0));
        // CB_GETLBTEXTLEN leaves out the terminator but CB_GETLBTEXT writes it, so the buffer
        // holds one unit more until the resize.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        items.push_back(text);
    }
    return items;
}

RECT ChildRect(HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    // Treats the rectangle as two corner points and maps both from the screen to the parent.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// ---- driving it -----------------------------------------------------------------

void ClickHeader(HWND grid, int item)
{
    HWND header = GridHeader(grid);
    RECT rect{};
    SendMessageW(header, HDM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
    // The middle of the item, away from the edges where a press would begin a column resize. An
    // item from 100 to 180 is clicked at 140.
    LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(header, WM_LBUTTONUP, 0, point);
    PumpMessages();
}

void ClickCell(HWND grid, int item, int subItem, bool doubleClick)
{
    RECT rect{};
    // The rectangle is input as well as output: top carries the column index and left the part
    // wanted, and the reply overwrites both.
    rect.top = subItem;
    rect.left = LVIR_BOUNDS;
    SendMessageW(grid, LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
    if (subItem == 0) {
        // The sub-item rectangle of column 0 spans the whole row.
        rect.right = rect.left + ColumnWidth(grid, 0);
    }
    LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    // The list view waits for the button's release inside WM_LBUTTONDOWN
    // (drag detection), so the release is queued first.
    PostMessageW(grid, WM_LBUTTONUP, 0, point);
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PumpMessages();
    // Windows reports the second press of a double click as WM_LBUTTONDBLCLK in place of another
    // WM_LBUTTONDOWN, so the full order is down, up, double click, up.
    if (doubleClick) {
        PostMessageW(grid, WM_LBUTTONUP, 0, point);
        SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
        PumpMessages();
    }
}

void ChooseTableListItem(HWND viewerWindow, HWND combo, int index)
{
    // What the combo box does when the user picks an item: the selection
    // changes, and the parent hears CBN_SELCHANGE.
    SendMessageW(combo, CB_SETCURSEL, index, 0);
    // CB_SETCURSEL raises no notification by itself, so without this message the viewer would not
    // learn of the new selection.
    SendMessageW(viewerWindow, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    PumpMessages();
}

std::wstring Wide(const char* utf8)
{
    // A length of -1 counts the terminator: "ab" gives 3 units, and the last is dropped below. A
    // result of 0 means failure and ends in an empty string.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring text(static_cast<size_t>(units > 0 ? units : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), units);
    text.resize(units > 0 ? static_cast<size_t>(units - 1) : 0);
    return text;
}

std::wstring Lowered(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string Narrow(const std::wstring& text)
{
    // The explicit length keeps embedded zeros and counts no terminator, so nothing is trimmed
    // afterwards. An empty text gives 0 bytes and an empty result.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string ToAnsi(const std::wstring& text)
{
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    // The count included the terminator because of the -1 length, so it is removed here.
    result.resize(static_cast<size_t>(bytes) - 1);
    return result;
}

HeldKeys::HeldKeys(bool ctrl, bool shift)
{
    GetKeyboardState(saved_);
    BYTE state[256];
    GetKeyboardState(state);
    // The high bit, 0x80, marks a key as down. The general and the left-hand codes are set
    // together so that code asking for either gets the same answer.
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    state[VK_LCONTROL] = ctrl ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_LSHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
}

// Puts back the whole saved table, so nested instances must end in reverse order, as scopes do.
HeldKeys::~HeldKeys() { SetKeyboardState(saved_); }

/*
 * Operates a pop-up menu from a second thread while the test's thread is held in the menu's loop,
 * and reads or sets the clipboard's text. Run fills report_ without a lock and sets done_ as its
 * last step; Finish reads the report only after it has seen done_ and joined the thread. The menu
 * is worked with posted keys alone, so the mouse position plays no part.
 */
#include "menus.h"

#include "harness.h"

#include <chrono>
#include <utility>

namespace {

struct FindMenu {
    DWORD thread;
    HWND found = nullptr;
};

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM data)
{
    auto* find = reinterpret_cast<FindMenu*>(data);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // #32768 is the system's window class for menus. The thread check passes over menus that
    // belong to other programs or threads, and FALSE ends the enumeration at the first match.
    if (std::wstring(className) == L"#32768" && IsWindowVisible(window) &&
        GetWindowThreadProcessId(window, nullptr) == find->thread) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

MenuDriver::MenuDriver(UINT choose, DWORD timeoutMs, std::function<void()> whileOpen)
    : choose_(choose),
      whileOpen_(std::move(whileOpen)),
      timeoutMs_(timeoutMs),
      ownerThread_(GetCurrentThreadId()),
      thread_([this] { Run(); })
{
}

MenuDriver::~MenuDriver()
{
    // Destroying a std::thread that has not been joined ends the program, so the destructor
    // finishes the work if the test did not.
    if (!finished_)
        Finish();
}

void MenuDriver::Run()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    HWND menuWindow = nullptr;
    // stop_ ends only this search; once a menu is found, the rest of Run goes through.
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        FindMenu find{ownerThread_};
        EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&find));
        if (find.found) {
            menuWindow = find.found;
            break;
        }
        Sleep(20);
    }
    if (!menuWindow) {
        done_ = true;
        return;
    }
    report_.found = true;
    GetWindowRect(menuWindow, &report_.rect);

    DWORD_PTR result = 0;
    // If the menu does not answer, result stays 0, no items are recorded, and the menu is
    // dismissed with Esc.
    SendMessageTimeoutW(menuWindow, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    HMENU menu = reinterpret_cast<HMENU>(result);
    // Counts the presses of Down, including the one that reaches the chosen item, as nothing is
    // selected at first. For Open, a separator and Copy, choosing Copy takes 2.
    int downs = 0;
    bool chosenFound = false;
    for (int i = 0, count = menu ? GetMenuItemCount(menu) : 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 255;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        MenuItemSeen item;
        item.id = info.wID;
        item.separator = info.fType & MFT_SEPARATOR;
        item.grayed = info.fState & MFS_GRAYED;
        item.text = item.separator ? L"" : text;
        report_.items.push_back(item);
        // Arrow keys pass over separators only.
        if (!chosenFound && !item.separator)
            ++downs;
        if (choose_ && item.id == choose_ && !item.separator)
            chosenFound = true;
    }

    if (whileOpen_)
        whileOpen_();
    if (choose_ && chosenFound) {
        for (int i = 0; i < downs; ++i)
            PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    } else {
        // Used both to dismiss on request and when the wanted id is not in the menu.
        PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    // A fresh limit, so time spent in whileOpen_ does not shorten the wait for closing.
    const auto closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (std::chrono::steady_clock::now() < closeDeadline) {
        if (!IsWindow(menuWindow) || !IsWindowVisible(menuWindow)) {
            report_.closed = true;
            break;
        }
        Sleep(20);
    }
    // A menu that would not close (a greyed item chosen) must not leave the
    // test's thread stuck in its loop.
    if (!report_.closed)
        PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    done_ = true;
}

MenuReport MenuDriver::Finish()
{
    if (finished_)
        return report_;
    stop_ = true;
    // Past the wait to close and a generous allowance for what the test does
    // while the menu is open, the thread is stuck.
    const DWORD boundMs = 2 * timeoutMs_ + 30000;
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    while (!done_) {
        if (GetTickCount64() >= deadline)
            EndProgramStillRunning("a menu driver", boundMs);
        PumpMessages();
        Sleep(10);
    }
    thread_.join();
    finished_ = true;
    return report_;
}

// ---- the clipboard ------------------------------------------------------------

namespace {

bool OpenClipboardPatiently()
{
    // Only one window can have the clipboard open at a time, so this tries 50 times, 20 ms apart,
    // for about a second in all.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(nullptr))
            return true;
        Sleep(20);
    }
    return false;
}

}  // namespace

std::wstring ClipboardText(const std::wstring& absent)
{
    if (!OpenClipboardPatiently())
        return L"<clipboard busy>";
    std::wstring text = absent;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        // The handle still belongs to the clipboard: the text is copied before CloseClipboard, and
        // the block is unlocked but not freed.
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text)
{
    if (!OpenClipboardPatiently())
        return;
    EmptyClipboard();
    // SetClipboardData needs a movable block, and CF_UNICODETEXT ends with a zero, hence the extra
    // unit.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (block) {
        memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(block);
        // On success the system owns the block, so it is freed here only when the call fails.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

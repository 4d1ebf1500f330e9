// Driving a pop-up menu the viewer opens, from a second thread.
//
// TrackPopupMenu runs its own loop inside the call that opened the menu, so
// the test's thread is blocked until the menu closes. A MenuDriver is started
// before that call; its thread waits for the menu window, records its items
// and where it opened, and then chooses an item with the keyboard or
// dismisses the menu with Esc. It may first do something of its own while
// the menu is open, as the host may.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct MenuItemSeen {
    UINT id = 0;
    std::wstring text;
    bool separator = false;
    bool grayed = false;
};

struct MenuReport {
    bool found = false;
    RECT rect{};  // the menu window, in screen coordinates
    std::vector<MenuItemSeen> items;
    bool closed = false;  // the window was gone after the choice
};

class MenuDriver {
public:
    // choose: the id of the item to choose, 0 to dismiss the menu.
    explicit MenuDriver(UINT choose, DWORD timeoutMs = 10000, std::function<void()> whileOpen = {});
    ~MenuDriver();
    MenuDriver(const MenuDriver&) = delete;
    MenuDriver& operator=(const MenuDriver&) = delete;

    // Gives up waiting if no menu came, waits for the thread (serving this
    // thread's messages meanwhile) and returns what it saw; ends the program
    // when the thread runs far past its bounds.
    MenuReport Finish();

private:
    void Run();
    UINT choose_;
    std::function<void()> whileOpen_;  // run on the driver's thread once the menu is seen
    DWORD timeoutMs_;
    DWORD ownerThread_;
    MenuReport report_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
    bool finished_ = false;
};

// ---- the clipboard ------------------------------------------------------------

// The clipboard's CF_UNICODETEXT, or `absent` when it holds none.
std::wstring ClipboardText(const std::wstring& absent = L"<no text>");
// Replaces the clipboard's content with the text (the test's marker).
void SetClipboardText(const std::wstring& text);

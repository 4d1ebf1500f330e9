// The exports that take a window, given a window that is not a viewer: the
// host's own window with its pointer in the user data slot, a control of
// another class, and a window already destroyed. None is read as a viewer,
// none is changed or destroyed, and each call ends in its error value.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace {

struct ForeignWindow {
    const char* name;
    HWND (*make)(ListerWindow& lister);
    bool alive;  // exists during the calls
};

const ForeignWindow ForeignWindows[] = {
    {"the Lister, whose user data holds its own pointer", [](ListerWindow& lister) { return lister.hwnd; }, true},
    {"a static control",
     [](ListerWindow& lister) {
         HWND control = CreateWindowExW(0, L"STATIC", L"static", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, lister.hwnd,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
         SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&lister));
         return control;
     },
     true},
    {"a destroyed window",
     [](ListerWindow& lister) {
         HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, lister.hwnd, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
         DestroyWindow(gone);
         return gone;
     },
     false},
};

TEST(ForeignWindow, EveryExportTakingAWindowLeavesItAloneAndFails)
{
    TempDir dir;
    const std::wstring path = dir.File(L"real.db");
    MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES ('hit');");
    const Plugin& plugin = LoadPlugin();

    for (const ForeignWindow& foreign : ForeignWindows) {
        SCOPED_TRACE(foreign.name);
        ListerWindow lister;
        HWND window = foreign.make(lister);
        ASSERT_EQ(IsWindow(window) != FALSE, foreign.alive);
        const LONG_PTR userData = GetWindowLongPtrW(window, GWLP_USERDATA);
        const std::wstring title = WindowText(window);

        std::wstring widePath = path;
        std::string ansiPath = ToAnsi(path);
        std::wstring wideNeedle = L"hit";
        std::string ansiNeedle = "hit";
        EXPECT_EQ(plugin.ListLoadNextW(lister.hwnd, window, widePath.data(), 0), 1);
        EXPECT_EQ(plugin.ListLoadNext(lister.hwnd, window, ansiPath.data(), 0), 1);
        EXPECT_EQ(plugin.ListSearchTextW(window, wideNeedle.data(), 1), 1);
        EXPECT_EQ(plugin.ListSearchText(window, ansiNeedle.data(), 1), 1);
        for (int command : {1, 3})
            EXPECT_EQ(plugin.ListSendCommand(window, command, 0), 1);
        plugin.ListCloseWindow(window);
        PumpMessages();

        EXPECT_EQ(IsWindow(window) != FALSE, foreign.alive) << "ListCloseWindow destroyed it";
        if (foreign.alive) {
            EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), userData);
            EXPECT_EQ(WindowText(window), title);
            // Nothing was created in the Lister on the way.
            EXPECT_EQ(FindWindowExW(lister.hwnd, nullptr, L"TessalineLister", nullptr), nullptr);
        }
    }
    // A file still free: no connection was opened on it.
    EXPECT_TRUE(FileIsFree(path));
}

}  // namespace

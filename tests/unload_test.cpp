// The host unloads the plug-in while one of its viewers is still open: the
// file is handed back, and the windows left behind run no unloaded code.
// A copy of the plug-in is used, so that this program's other loads of it
// are not disturbed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/harness.h"

namespace {

TEST(Unload, OpenViewersGiveTheirFilesBackAndLeaveInertWindows)
{
    TempDir dir;
    const std::wstring copy = dir.File(L"TessalineCopy.wlx64");
    ASSERT_TRUE(CopyFileW(PluginPath().c_str(), copy.c_str(), FALSE));
    const std::wstring path = dir.File(L"open.db");
    MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES ('held');");

    // The host uses the common controls itself, so they stay loaded when the
    // plug-in goes; the viewer's controls are theirs.
    HMODULE commonControls = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(commonControls, nullptr);
    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    using ListLoadWFn = HWND(__stdcall*)(HWND, WCHAR*, int);
    auto listLoadW = reinterpret_cast<ListLoadWFn>(GetProcAddress(module, "ListLoadW"));
    ASSERT_NE(listLoadW, nullptr);

    ListerWindow lister;
    std::wstring file = path;
    HWND viewer = listLoadW(lister.hwnd, file.data(), 0);
    ASSERT_NE(viewer, nullptr);
    PumpMessages();
    ASSERT_FALSE(FileIsFree(path));

    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(copy.c_str()), nullptr) << "the copy is still loaded";
    EXPECT_TRUE(FileIsFree(path)) << "the unloaded plug-in still holds the file";

    // Resized, repainted, typed at and destroyed: none of it may reach the
    // plug-in's code, which is gone.
    ASSERT_TRUE(IsWindow(viewer));
    MoveWindow(viewer, 0, 0, 300, 200, TRUE);
    RedrawWindow(lister.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    for (HWND child = GetWindow(viewer, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_KEYDOWN, VK_ESCAPE, 0);
    PumpMessages();
    DestroyWindow(lister.hwnd);
    lister.hwnd = nullptr;
    PumpMessages();
    EXPECT_FALSE(IsWindow(viewer));
    FreeLibrary(commonControls);
}

}  // namespace

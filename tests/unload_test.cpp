// The host unloads the plug-in while one of its viewers is still open: the
// file is handed back, and the windows left behind run no unloaded code.
// A copy of the plug-in is used, so that this program's other loads of it
// are not disturbed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "support/dialogs.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

// A copy of the plug-in loaded as the host loads it, with the exports the
// tests call.
struct PluginCopy {
    std::wstring file;
    HMODULE module = nullptr;
    HWND(__stdcall* ListLoadW)(HWND, WCHAR*, int) = nullptr;
    void(__stdcall* ListCloseWindow)(HWND) = nullptr;
    explicit PluginCopy(const TempDir& dir, const wchar_t* name) : file(dir.File(name))
    {
        EXPECT_TRUE(CopyFileW(PluginPath().c_str(), file.c_str(), FALSE));
        module = LoadLibraryW(file.c_str());
        EXPECT_NE(module, nullptr);
        if (!module)
            return;
        ListLoadW = reinterpret_cast<decltype(ListLoadW)>(GetProcAddress(module, "ListLoadW"));
        ListCloseWindow = reinterpret_cast<decltype(ListCloseWindow)>(GetProcAddress(module, "ListCloseWindow"));
    }
};

TEST(Unload, OpenViewersGiveTheirFilesBackAndLeaveInertWindows)
{
    TempDir dir;
    const std::wstring path = dir.File(L"open.db");
    MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES ('held');");

    // The host uses the common controls itself, so they stay loaded when the
    // plug-in goes; the viewer's controls are theirs.
    HMODULE commonControls = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(commonControls, nullptr);
    PluginCopy copy(dir, L"TessalineCopy.wlx64");
    ASSERT_NE(copy.ListLoadW, nullptr);

    ListerWindow lister;
    std::wstring file = path;
    HWND viewer = copy.ListLoadW(lister.hwnd, file.data(), 0);
    ASSERT_NE(viewer, nullptr);
    PumpMessages();
    ASSERT_FALSE(FileIsFree(path));

    ASSERT_TRUE(FreeLibrary(copy.module));
    EXPECT_EQ(GetModuleHandleW(copy.file.c_str()), nullptr) << "the copy is still loaded";
    EXPECT_TRUE(FileIsFree(path)) << "the unloaded plug-in still holds the file";
    // The engine stays loaded and keeps nothing of the plug-in's: a lookup
    // of a VFS it does not have walks its whole list of them.
    EXPECT_EQ(sqlite3_vfs_find("tessaline-no-such-vfs"), nullptr);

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

HWND StatusLineOf(HWND lister)
{
    HWND viewer = GetWindow(lister, GW_CHILD);
    return viewer ? FindWindowExW(viewer, nullptr, L"Static", nullptr) : nullptr;
}

// The host frees the plug-in from a message that one of the viewer's own
// loops delivers: the load, and the cell dialog. The loop must not return
// into code that is gone; the module stays until the process ends, and the
// viewer goes on working.
TEST(Unload, FreeingThePluginFromInsideOneOfItsLoopsLeavesItsCodeInPlace)
{
    HMODULE commonControls = LoadLibraryW(L"comctl32.dll");
    for (const bool duringDialog : {false, true}) {
        SCOPED_TRACE(duringDialog ? "cell dialog" : "load");
        TempDir dir;
        PluginCopy copy(dir, duringDialog ? L"DialogCopy.wlx64" : L"LoadCopy.wlx64");
        ASSERT_TRUE(copy.ListLoadW && copy.ListCloseWindow);
        const std::wstring path = dir.File(L"slow.db");
        // Only a view, so that it is the entry loaded first: some hundred
        // thousand rows, long enough for the load to deliver messages.
        MakeDatabase(path,
                     duringDialog ? "CREATE TABLE t(v); INSERT INTO t VALUES ('x');"
                                  : "CREATE VIEW v AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c"
                                    " WHERE x < 300000) SELECT x, x * 2 AS y FROM c;");
        ListerWindow lister;
        std::atomic<bool> freed{false};
        ThreadActor host([&] { freed = FreeLibrary(copy.module) != FALSE; });

        HWND window = nullptr;
        if (!duringDialog) {
            // As soon as the load shows its progress, the host frees the
            // plug-in from a message the load delivers.
            HelperThread watcher([&] {
                for (const ULONGLONG end = GetTickCount64() + 20000; GetTickCount64() < end; Sleep(10)) {
                    HWND status = StatusLineOf(lister.hwnd);
                    if (status && WindowText(status).rfind(L"Loading...", 0) == 0) {
                        host.Post();
                        return;
                    }
                }
            });
            std::wstring file = path;
            window = copy.ListLoadW(lister.hwnd, file.data(), 0);
            for (const ULONGLONG end = GetTickCount64() + 20000;
                 GetTickCount64() < end && (!freed || WindowText(StatusLineOf(lister.hwnd)).rfind(L"Loading", 0) == 0);
                 Sleep(10))
                PumpMessages();
            watcher.Join();
        } else {
            std::wstring file = path;
            window = copy.ListLoadW(lister.hwnd, file.data(), 0);
            ASSERT_NE(window, nullptr);
            PumpMessages();
            DialogScript dialog;
            dialog.owner = lister.hwnd;
            dialog.title = L"v";
            dialog.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND) { return host.Send(); }}};
            dialog.button = IDCANCEL;
            DialogDriver driver(dialog);
            ClickCell(InstanceOf(window)->grid, 0, 1, true);
            const DialogReport report = driver.Finish();
            EXPECT_TRUE(report.found);
        }
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(freed);
        EXPECT_NE(GetModuleHandleW(copy.file.c_str()), nullptr) << "the module went while its loop ran";

        // The viewer still answers, and closes as usual.
        ViewerInstance* viewer = InstanceOf(window);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(ItemCount(viewer->grid), duringDialog ? 1 : 300000);
        copy.ListCloseWindow(window);
        PumpMessages();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(FileIsFree(path));
    }
    FreeLibrary(commonControls);
}

}  // namespace

// Other code in the host's process may put window procedures of its own in
// front of a control's: a hook at the control's creation (accessibility
// tools do), or a subclass set later. The viewer's procedure, set after the
// first kind and before the second, hands each grid's messages to the
// procedure that grid had, and leaves a later one in front of it until the
// grid's last message.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <map>
#include <string>

#include "support/harness.h"
#include "viewer/instance.h"

namespace {

// A procedure of another module's, one per grid, counting the messages each
// grid it was given receives through it.
struct Foreign {
    WNDPROC next = nullptr;
    std::map<HWND, int> messages;
    bool sawLastMessage = false;
};

Foreign foreignA, foreignB, later;
Foreign* nextForCreation = nullptr;

template <Foreign* F>
LRESULT CALLBACK ForeignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++F->messages[window];
    if (message == WM_NCDESTROY)
        F->sawLastMessage = true;
    return CallWindowProcW(F->next, window, message, wParam, lParam);
}

WNDPROC ProcedureOf(Foreign* foreign)
{
    if (foreign == &foreignA)
        return ForeignProc<&foreignA>;
    if (foreign == &foreignB)
        return ForeignProc<&foreignB>;
    return ForeignProc<&later>;
}

// Gives every list view made on this thread the procedure chosen for the
// viewer being made, as a hook of another module's would.
LRESULT CALLBACK OnCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && nextForCreation) {
        wchar_t name[64] = {};
        const auto window = reinterpret_cast<HWND>(wParam);
        GetClassNameW(window, name, 64);
        if (std::wstring(name) == WC_LISTVIEWW) {
            nextForCreation->next = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProcedureOf(nextForCreation))));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct CreationHook {
    HHOOK hook = SetWindowsHookExW(WH_CBT, OnCreation, nullptr, GetCurrentThreadId());
    ~CreationHook()
    {
        if (hook)
            UnhookWindowsHookEx(hook);
        nextForCreation = nullptr;
    }
};

TEST(ControlProcedures, EachGridReachesTheProcedureItWasMadeWith)
{
    TempDir dir;
    const std::wstring path = dir.File(L"two.db");
    MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3);");
    ASSERT_NE(LoadPlugin().ListLoadW, nullptr);
    CreationHook hook;
    ASSERT_NE(hook.hook, nullptr);

    nextForCreation = &foreignA;
    OpenViewer first(path);
    nextForCreation = &foreignB;
    OpenViewer second(path);
    nextForCreation = nullptr;
    ASSERT_TRUE(first.window && second.window);
    HWND gridA = first.viewer().grid;
    HWND gridB = second.viewer().grid;
    ASSERT_NE(foreignA.next, nullptr);
    ASSERT_NE(foreignB.next, nullptr);

    for (HWND grid : {gridA, gridB}) {
        foreignA.messages.clear();
        foreignB.messages.clear();
        EXPECT_EQ(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0), 3);
        RedrawWindow(grid, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Foreign& own = grid == gridA ? foreignA : foreignB;
        Foreign& other = grid == gridA ? foreignB : foreignA;
        EXPECT_GT(own.messages[grid], 0) << (grid == gridA ? "first" : "second") << " grid";
        EXPECT_EQ(other.messages[grid], 0) << (grid == gridA ? "first" : "second")
                                          << " grid's messages went to the other grid's procedure";
    }
}

TEST(ControlProcedures, AProcedurePutInFrontLaterKeepsItsPlaceToTheEnd)
{
    TempDir dir;
    const std::wstring path = dir.File(L"one.db");
    MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2);");
    later = Foreign{};
    HWND grid = nullptr;
    {
        OpenViewer open(path);
        ASSERT_NE(open.window, nullptr);
        grid = open.viewer().grid;
        later.next = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(grid, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ForeignProc<&later>)));
        // The viewer still takes the grid's keys behind it: Ctrl+A selects
        // every row.
        {
            HeldKeys ctrl(true, false);
            SendMessageW(grid, WM_KEYDOWN, 'A', 0);
        }
        EXPECT_EQ(SendMessageW(grid, LVM_GETSELECTEDCOUNT, 0, 0), 2);
        EXPECT_GT(later.messages[grid], 0);
    }
    EXPECT_FALSE(IsWindow(grid));
    EXPECT_TRUE(later.sawLastMessage) << "the procedure in front was taken out before the grid's last message";
}

}  // namespace

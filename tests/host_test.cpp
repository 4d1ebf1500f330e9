// The project's host program, run as its own process, playing the file
// manager's Lister: the keys that move between files reach it while a load
// runs, and it always knows which file it shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/harness.h"
#include "viewer/instance.h"

namespace {

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Another process's window text, read through the system.
std::wstring TextOf(HWND window)
{
    wchar_t text[512] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &ignored);
    return text;
}

HWND StatusLineOf(HWND hostWindow)
{
    HWND viewer = FindWindowExW(hostWindow, nullptr, ViewerClassName, nullptr);
    return viewer ? FindWindowExW(viewer, nullptr, L"Static", nullptr) : nullptr;
}

template <class Done>
bool WaitFor(DWORD timeoutMs, Done done)
{
    for (const ULONGLONG end = GetTickCount64() + timeoutMs; GetTickCount64() < end; Sleep(5)) {
        if (done())
            return true;
    }
    return done();
}

struct HostProcess {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
    explicit HostProcess(std::wstring arguments)
    {
        std::wstring command = L"\"" + ProgramFolder() + L"host.exe\" " + arguments;
        STARTUPINFOW startup{sizeof startup};
        EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        WaitFor(20000, [&] { return (window = FindWindowW(L"TessalineHostLister", nullptr)) != nullptr; });
    }
    ~HostProcess()
    {
        if (window)
            PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        if (process.hProcess && WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
};

// N pressed twice, the second time while the file the first N chose still
// loads: the host ends on the file two steps on, and shows it.
TEST(Host, NPressedTwiceDuringALoadEndsOnTheRightFile)
{
    TempDir dir;
    const std::wstring first = dir.File(L"first.db"), big = dir.File(L"big.db"), third = dir.File(L"third.db");
    MakeDatabase(first, "CREATE TABLE a_first(v); INSERT INTO a_first VALUES ('one');");
    MakeDatabase(big, "CREATE VIEW many AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n"
                      " WHERE x < 500000) SELECT x, printf('row %d', x) AS name FROM n;");
    MakeDatabase(third, "CREATE TABLE c_third(v); INSERT INTO c_third VALUES ('three');");

    HostProcess host(L"\"" + first + L"\" \"" + big + L"\" \"" + third + L"\"");
    ASSERT_NE(host.window, nullptr) << "the host program's window never came";
    ASSERT_TRUE(WaitFor(20000, [&] { return TextOf(host.window) == L"Lister - " + first; }))
        << Narrow(TextOf(host.window));

    PostMessageW(host.window, WM_KEYDOWN, 'N', 0);
    ASSERT_TRUE(WaitFor(20000, [&] { return TextOf(StatusLineOf(host.window)).rfind(L"Loading...", 0) == 0; }))
        << "the big file's load was not seen";
    PostMessageW(host.window, WM_KEYDOWN, 'N', 0);

    // Settled: no load under way, and the title names the file shown.
    EXPECT_TRUE(WaitFor(20000, [&] {
        const std::wstring status = TextOf(StatusLineOf(host.window));
        return status.rfind(L"1 rows", 0) == 0 && TextOf(host.window) == L"Lister - " + third;
    })) << Narrow(TextOf(host.window)) << " / " << Narrow(TextOf(StatusLineOf(host.window)));
    HWND viewer = FindWindowExW(host.window, nullptr, ViewerClassName, nullptr);
    HWND combo = FindWindowExW(viewer, nullptr, L"ComboBox", nullptr);
    EXPECT_EQ(TextOf(combo), L"[table] c_third");
}

}  // namespace

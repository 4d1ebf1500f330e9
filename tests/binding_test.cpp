// Binding the SQLite library, through the static core's own process-wide
// state: nothing else in this program may bind before the test does, so it
// never loads the plug-in DLL (which has a binding of its own).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "db/sqlite_api.h"
#include "plugin/exports.h"
#include "plugin/instance.h"
#include "plugin/viewer.h"
#include "support/harness.h"

namespace {

HWND Load(HWND parent, const std::wstring& path)
{
    std::wstring copy = path;
    return ListLoadW(parent, copy.data(), 0);
}

// One test on purpose: the steps depend on the order in which the process-wide
// binding is first tried, failed and then made.
TEST(SqliteBinding, AMissingLibraryDeclinesEveryFileAndIsTriedAgainUntilFound)
{
    // DllMain does not run for the static core; the window class is then
    // registered for this program instead.
    moduleInstance = GetModuleHandleW(nullptr);
    ASSERT_EQ(sqliteModule, nullptr) << "something bound SQLite before this test";

    TempDir dir;
    const std::wstring path = dir.File(L"bind.db");
    MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES ('bound');");
    ListerWindow lister;

    // No such library in the system folder.
    sqliteLibraryFile = L"tessaline-absent-sqlite.dll";
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        EXPECT_EQ(Load(lister.hwnd, path), nullptr);
        EXPECT_EQ(sqliteModule, nullptr);
        EXPECT_EQ(GetWindow(lister.hwnd, GW_CHILD), nullptr) << "a window was made without a library";
    }

    // A library that loads but has none of the entry points is as good as
    // none at all.
    sqliteLibraryFile = L"kernel32.dll";
    EXPECT_EQ(Load(lister.hwnd, path), nullptr);
    EXPECT_EQ(sqliteModule, nullptr);

    // Once the library is there, the next load binds it and opens the file.
    sqliteLibraryFile = L"winsqlite3.dll";
    HWND window = Load(lister.hwnd, path);
    ASSERT_NE(window, nullptr);
    PumpMessages();
    ASSERT_NE(sqliteModule, nullptr);
    EXPECT_EQ(ItemText(InstanceOf(window)->grid, 0, 1), L"bound");

    // Every slot holds the entry point of its own name.
    const std::pair<const char*, void*> slots[] = {
        {"sqlite3_open_v2", reinterpret_cast<void*>(sqlite.sqlite3_open_v2)},
        {"sqlite3_close", reinterpret_cast<void*>(sqlite.sqlite3_close)},
        {"sqlite3_prepare_v2", reinterpret_cast<void*>(sqlite.sqlite3_prepare_v2)},
        {"sqlite3_step", reinterpret_cast<void*>(sqlite.sqlite3_step)},
        {"sqlite3_finalize", reinterpret_cast<void*>(sqlite.sqlite3_finalize)},
        {"sqlite3_column_count", reinterpret_cast<void*>(sqlite.sqlite3_column_count)},
        {"sqlite3_column_name", reinterpret_cast<void*>(sqlite.sqlite3_column_name)},
        {"sqlite3_column_type", reinterpret_cast<void*>(sqlite.sqlite3_column_type)},
        {"sqlite3_column_text", reinterpret_cast<void*>(sqlite.sqlite3_column_text)},
        {"sqlite3_column_blob", reinterpret_cast<void*>(sqlite.sqlite3_column_blob)},
        {"sqlite3_column_bytes", reinterpret_cast<void*>(sqlite.sqlite3_column_bytes)},
        {"sqlite3_errmsg", reinterpret_cast<void*>(sqlite.sqlite3_errmsg)},
        {"sqlite3_libversion", reinterpret_cast<void*>(sqlite.sqlite3_libversion)},
        {"sqlite3_bind_text", reinterpret_cast<void*>(sqlite.sqlite3_bind_text)},
        {"sqlite3_bind_null", reinterpret_cast<void*>(sqlite.sqlite3_bind_null)},
        {"sqlite3_bind_int64", reinterpret_cast<void*>(sqlite.sqlite3_bind_int64)},
        {"sqlite3_bind_double", reinterpret_cast<void*>(sqlite.sqlite3_bind_double)},
        {"sqlite3_column_int64", reinterpret_cast<void*>(sqlite.sqlite3_column_int64)},
        {"sqlite3_busy_timeout", reinterpret_cast<void*>(sqlite.sqlite3_busy_timeout)},
        {"sqlite3_changes", reinterpret_cast<void*>(sqlite.sqlite3_changes)},
    };
    static_assert(sizeof(SqliteApi) == sizeof slots / sizeof slots[0] * sizeof(void*), "a slot is missing from this list");
    for (const auto& [name, slot] : slots) {
        SCOPED_TRACE(name);
        EXPECT_NE(slot, nullptr);
        EXPECT_EQ(slot, reinterpret_cast<void*>(GetProcAddress(sqliteModule, name)));
    }

    // The binding is kept: a later failure to find the file name again does
    // not matter, nothing is looked up twice.
    const HMODULE bound = sqliteModule;
    sqliteLibraryFile = L"tessaline-absent-sqlite.dll";
    EXPECT_TRUE(BindSqlite());
    EXPECT_EQ(sqliteModule, bound);
    ListerWindow second;
    HWND other = Load(second.hwnd, path);
    EXPECT_NE(other, nullptr);
    sqliteLibraryFile = L"winsqlite3.dll";

    if (other)
        ListCloseWindow(other);
    ListCloseWindow(window);
}

}  // namespace

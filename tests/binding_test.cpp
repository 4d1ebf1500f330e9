// Binding the SQLite library. The first test goes through the static core's
// own process-wide state: nothing else in this program may bind before it
// does, so it never loads the plug-in DLL (which has a binding of its own).
// The choice between the system's library and the shipped one is shown with
// copies of a probe DLL, each installed in a folder of its own as the plug-in
// would be, apart from this program's folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/sqlite_api.h"
#include "plugin/exports.h"
#include "plugin/viewer.h"
#include "support/harness.h"
#include "viewer/instance.h"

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
    // The static core's own folder is this program's, which holds the build's
    // sqlite3.dll: the shipped engine is played absent here.
    sqliteBundledFile = L"tessaline-absent-sqlite.dll";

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
        {"sqlite3_progress_handler", reinterpret_cast<void*>(sqlite.sqlite3_progress_handler)},
        {"sqlite3_db_config", reinterpret_cast<void*>(sqlite.sqlite3_db_config)},
        {"sqlite3_extended_errcode", reinterpret_cast<void*>(sqlite.sqlite3_extended_errcode)},
        {"sqlite3_vfs_find", reinterpret_cast<void*>(sqlite.sqlite3_vfs_find)},
        {"sqlite3_vfs_register", reinterpret_cast<void*>(sqlite.sqlite3_vfs_register)},
        {"sqlite3_vfs_unregister", reinterpret_cast<void*>(sqlite.sqlite3_vfs_unregister)},
        {"sqlite3_file_control", reinterpret_cast<void*>(sqlite.sqlite3_file_control)},
        {"sqlite3_set_authorizer", reinterpret_cast<void*>(sqlite.sqlite3_set_authorizer)},
        {"sqlite3_stmt_readonly", reinterpret_cast<void*>(sqlite.sqlite3_stmt_readonly)},
        {"sqlite3_get_autocommit", reinterpret_cast<void*>(sqlite.sqlite3_get_autocommit)},
        {"sqlite3_limit", reinterpret_cast<void*>(sqlite.sqlite3_limit)},
        {"sqlite3_error_offset", reinterpret_cast<void*>(sqlite.sqlite3_error_offset)},
        {"sqlite3_blob_open", reinterpret_cast<void*>(sqlite.sqlite3_blob_open)},
        {"sqlite3_blob_read", reinterpret_cast<void*>(sqlite.sqlite3_blob_read)},
        {"sqlite3_blob_bytes", reinterpret_cast<void*>(sqlite.sqlite3_blob_bytes)},
        {"sqlite3_blob_close", reinterpret_cast<void*>(sqlite.sqlite3_blob_close)},
        {"sqlite3_blob_reopen", reinterpret_cast<void*>(sqlite.sqlite3_blob_reopen)},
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
    sqliteBundledFile = L"sqlite3.dll";

    if (other)
        ListCloseWindow(other);
    ListCloseWindow(window);
}

// ---- which library: the system's or the one beside the plug-in --------------

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring ProgramFolder() { return FolderOf(ModulePath(nullptr)); }

std::wstring SystemLibraryPath()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\winsqlite3.dll";
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether any module of this process was loaded from the file.
bool LoadedFrom(const std::wstring& path)
{
    std::vector<HMODULE> modules(1024);
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                            &bytes)) {
        ADD_FAILURE() << "cannot list the modules";
        return false;
    }
    modules.resize(bytes / sizeof(HMODULE));
    for (HMODULE module : modules)
        if (SamePath(ModulePath(module), path))
            return true;
    return false;
}

void CopyFromProgramFolder(const wchar_t* name, const std::wstring& target)
{
    ASSERT_TRUE(CopyFileW((ProgramFolder() + name).c_str(), target.c_str(), FALSE)) << Narrow(target);
}

// A copy of the probe installed in a fresh folder, loaded by its full path as
// the host loads a plug-in.
struct InstalledProbe {
    TempDir folder;
    HMODULE module = nullptr;
    HMODULE(__cdecl* Bind)(const wchar_t*) = nullptr;
    const char*(__cdecl* LibraryVersion)() = nullptr;
    bool(__cdecl* HasDbConfig)() = nullptr;
    bool(__cdecl* HasExtendedErrcode)() = nullptr;
    void(__cdecl* Unbind)() = nullptr;

    explicit InstalledProbe(bool withEngine)
    {
        if (withEngine)
            PlaceEngine();
        CopyFromProgramFolder(L"binding_probe.dll", folder.File(L"probe.dll"));
        module = LoadLibraryW(folder.File(L"probe.dll").c_str());
        EXPECT_NE(module, nullptr);
        if (!module)
            return;
        Bind = reinterpret_cast<decltype(Bind)>(GetProcAddress(module, "ProbeBind"));
        LibraryVersion = reinterpret_cast<decltype(LibraryVersion)>(GetProcAddress(module, "ProbeLibraryVersion"));
        HasDbConfig = reinterpret_cast<decltype(HasDbConfig)>(GetProcAddress(module, "ProbeHasDbConfig"));
        HasExtendedErrcode =
            reinterpret_cast<decltype(HasExtendedErrcode)>(GetProcAddress(module, "ProbeHasExtendedErrcode"));
        Unbind = reinterpret_cast<decltype(Unbind)>(GetProcAddress(module, "ProbeUnbind"));
    }
    ~InstalledProbe()
    {
        if (Unbind)
            Unbind();
        if (module)
            FreeLibrary(module);
    }
    void PlaceEngine(const wchar_t* built = L"sqlite3.dll") { CopyFromProgramFolder(built, folder.File(L"sqlite3.dll")); }
    std::wstring EnginePath() const { return folder.File(L"sqlite3.dll"); }
    bool Ready() const { return Bind && LibraryVersion && HasDbConfig && HasExtendedErrcode && Unbind; }
};

// A current folder holding an sqlite3.dll, for as long as it lives.
struct PlantedCurrentFolder {
    TempDir folder;
    std::wstring previous;
    PlantedCurrentFolder()
    {
        wchar_t current[MAX_PATH];
        previous.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        CopyFromProgramFolder(L"sqlite3.dll", folder.File(L"sqlite3.dll"));
        EXPECT_TRUE(SetCurrentDirectoryW(folder.path.c_str()));
    }
    ~PlantedCurrentFolder() { SetCurrentDirectoryW(previous.c_str()); }
    std::wstring EnginePath() const { return folder.File(L"sqlite3.dll"); }
};

enum class Bound { System, BesidePlugin, Nothing };

struct ChoiceCase {
    const char* name;
    const wchar_t* systemLibrary;  // the name looked up in the system folder
    bool engineBesidePlugin;
    Bound expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class BindingChoice : public testing::TestWithParam<ChoiceCase> {};

// In every case an sqlite3.dll lies in this program's folder (the host's) and
// in the current folder as well; neither may ever be loaded.
TEST_P(BindingChoice, TakesTheSystemLibraryElseTheOneBesideThePlugin)
{
    const ChoiceCase& c = GetParam();
    const std::wstring hostEngine = ProgramFolder() + L"sqlite3.dll";
    ASSERT_NE(GetFileAttributesW(hostEngine.c_str()), INVALID_FILE_ATTRIBUTES) << "the build's sqlite3.dll is missing";
    PlantedCurrentFolder current;
    InstalledProbe probe(c.engineBesidePlugin);
    ASSERT_TRUE(probe.Ready());

    const HMODULE bound = probe.Bind(c.systemLibrary);
    switch (c.expected) {
    case Bound::System:
        ASSERT_NE(bound, nullptr);
        EXPECT_PRED2(SamePath, ModulePath(bound), SystemLibraryPath());
        EXPECT_FALSE(LoadedFrom(probe.EnginePath())) << "the shipped engine was loaded beside a working system library";
        break;
    case Bound::BesidePlugin:
        ASSERT_NE(bound, nullptr);
        EXPECT_PRED2(SamePath, ModulePath(bound), probe.EnginePath());
        break;
    case Bound::Nothing:
        EXPECT_EQ(bound, nullptr);
        EXPECT_EQ(probe.LibraryVersion(), nullptr);
        break;
    }
    if (bound) {
        EXPECT_STREQ(probe.LibraryVersion(), sqlite3_libversion());
    }
    EXPECT_FALSE(LoadedFrom(hostEngine)) << "loaded the sqlite3.dll beside the host";
    EXPECT_FALSE(LoadedFrom(current.EnginePath())) << "loaded the sqlite3.dll in the current folder";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindingChoice,
    testing::Values(
        ChoiceCase{"SystemLibraryBeforeTheOneBesideThePlugin", L"winsqlite3.dll", true, Bound::System},
        ChoiceCase{"SystemLibraryWithNothingBesideThePlugin", L"winsqlite3.dll", false, Bound::System},
        ChoiceCase{"NoSystemLibrary", L"tessaline-absent-sqlite.dll", true, Bound::BesidePlugin},
        // A system library without the entry points is as good as none.
        ChoiceCase{"IncompleteSystemLibrary", L"kernel32.dll", true, Bound::BesidePlugin},
        ChoiceCase{"NoLibraryAnywhere", L"tessaline-absent-sqlite.dll", false, Bound::Nothing}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// A declined binding is tried in full again: an engine put beside the plug-in
// later is found by the next call.
TEST(BindingRetry, WithNoLibraryEveryCallDeclinesAndTheNextTriesAgain)
{
    PlantedCurrentFolder current;
    InstalledProbe probe(false);
    ASSERT_TRUE(probe.Ready());
    EXPECT_EQ(probe.Bind(L"tessaline-absent-sqlite.dll"), nullptr);
    EXPECT_EQ(probe.Bind(L"tessaline-absent-sqlite.dll"), nullptr);

    probe.PlaceEngine();
    const HMODULE bound = probe.Bind(L"tessaline-absent-sqlite.dll");
    ASSERT_NE(bound, nullptr);
    EXPECT_PRED2(SamePath, ModulePath(bound), probe.EnginePath());
    EXPECT_FALSE(LoadedFrom(current.EnginePath()));
}

// An engine without the optional entry points still binds and works; the
// slot stays empty, so that nothing calls into another library's copy.
TEST(BindingOptional, AnEngineWithoutTheOptionalEntryPointsBindsWithTheirSlotsEmpty)
{
    InstalledProbe full(true);
    ASSERT_TRUE(full.Ready());
    ASSERT_NE(full.Bind(L"tessaline-absent-sqlite.dll"), nullptr);
    EXPECT_TRUE(full.HasDbConfig());
    EXPECT_TRUE(full.HasExtendedErrcode());

    InstalledProbe older(false);
    ASSERT_TRUE(older.Ready());
    older.PlaceEngine(L"older_engine.dll");
    const HMODULE bound = older.Bind(L"tessaline-absent-sqlite.dll");
    ASSERT_NE(bound, nullptr);
    EXPECT_PRED2(SamePath, ModulePath(bound), older.EnginePath());
    EXPECT_FALSE(older.HasDbConfig());
    EXPECT_FALSE(older.HasExtendedErrcode());
    EXPECT_STREQ(older.LibraryVersion(), sqlite3_libversion());
}

}  // namespace

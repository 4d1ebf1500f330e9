#include "db/sqlite_api.h"

#include <string>

SqliteApi sqlite;
HMODULE sqliteModule;
const wchar_t* sqliteLibraryFile = L"winsqlite3.dll";
const wchar_t* sqliteBundledFile = L"sqlite3.dll";

namespace {

// Fills the table from one library. False when it lacks an entry point: such
// a library is unusable, though the slots it did fill stay until another
// library overwrites them (nothing calls through them while unbound).
bool ResolveEntryPoints(HMODULE module)
{
    struct EntryPoint {
        const char* name;
        void** slot;
    };
#define SQLITE_ENTRY(fn) EntryPoint{#fn, reinterpret_cast<void**>(&sqlite.fn)}
    const EntryPoint entryPoints[] = {
        SQLITE_ENTRY(sqlite3_open_v2),      SQLITE_ENTRY(sqlite3_close),
        SQLITE_ENTRY(sqlite3_prepare_v2),   SQLITE_ENTRY(sqlite3_step),
        SQLITE_ENTRY(sqlite3_finalize),     SQLITE_ENTRY(sqlite3_column_count),
        SQLITE_ENTRY(sqlite3_column_name),  SQLITE_ENTRY(sqlite3_column_type),
        SQLITE_ENTRY(sqlite3_column_text),  SQLITE_ENTRY(sqlite3_column_blob),
        SQLITE_ENTRY(sqlite3_column_bytes), SQLITE_ENTRY(sqlite3_errmsg),
        SQLITE_ENTRY(sqlite3_libversion),   SQLITE_ENTRY(sqlite3_bind_text),
        SQLITE_ENTRY(sqlite3_bind_null),    SQLITE_ENTRY(sqlite3_bind_int64),
        SQLITE_ENTRY(sqlite3_bind_double),  SQLITE_ENTRY(sqlite3_column_int64),
        SQLITE_ENTRY(sqlite3_busy_timeout), SQLITE_ENTRY(sqlite3_changes),
        SQLITE_ENTRY(sqlite3_progress_handler),
    };
#undef SQLITE_ENTRY
#define SQLITE_OPTIONAL_ENTRY(fn) EntryPoint{#fn, reinterpret_cast<void**>(&sqlite.fn)}

    // Older engines lack these; each use checks its slot. Always written, so
    // that a slot never points into a library tried before.
    const EntryPoint optionalEntryPoints[] = {
        SQLITE_OPTIONAL_ENTRY(sqlite3_db_config),
        SQLITE_OPTIONAL_ENTRY(sqlite3_extended_errcode),
        SQLITE_OPTIONAL_ENTRY(sqlite3_vfs_find),
        SQLITE_OPTIONAL_ENTRY(sqlite3_vfs_register),
        SQLITE_OPTIONAL_ENTRY(sqlite3_vfs_unregister),
        SQLITE_OPTIONAL_ENTRY(sqlite3_file_control),
        SQLITE_OPTIONAL_ENTRY(sqlite3_set_authorizer),
        SQLITE_OPTIONAL_ENTRY(sqlite3_stmt_readonly),
        SQLITE_OPTIONAL_ENTRY(sqlite3_get_autocommit),
        SQLITE_OPTIONAL_ENTRY(sqlite3_limit),
        SQLITE_OPTIONAL_ENTRY(sqlite3_error_offset),
        SQLITE_OPTIONAL_ENTRY(sqlite3_blob_open),
        SQLITE_OPTIONAL_ENTRY(sqlite3_blob_read),
        SQLITE_OPTIONAL_ENTRY(sqlite3_blob_bytes),
        SQLITE_OPTIONAL_ENTRY(sqlite3_blob_close),
        SQLITE_OPTIONAL_ENTRY(sqlite3_blob_reopen),
    };
#undef SQLITE_OPTIONAL_ENTRY

    for (const EntryPoint& entry : entryPoints) {
        FARPROC address = GetProcAddress(module, entry.name);
        if (!address)
            return false;
        *entry.slot = reinterpret_cast<void*>(address);
    }
    for (const EntryPoint& entry : optionalEntryPoints)
        *entry.slot = reinterpret_cast<void*>(GetProcAddress(module, entry.name));
    return true;
}

// The full path of the shipped engine: the folder of the module that holds
// this code, which is the plug-in's file (never the host's executable), and
// the bundled file name. Empty when the module's path cannot be had.
std::wstring BundledLibraryPath()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&BundledLibraryPath), &self))
        return {};
    // A path longer than MAX_PATH is cut to the buffer; grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 0x10000)
            return {};
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    path.resize(separator + 1);
    return path + sqliteBundledFile;
}

HMODULE LoadBundledLibrary()
{
    try {
        const std::wstring path = BundledLibraryPath();
        // Without a full path there is no fallback: a bare name would go
        // through the search order after all.
        if (path.empty())
            return nullptr;
        // Its own imports are looked up in its folder and the system folder
        // only.
        return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    } catch (...) {  // out of memory: as good as no library
        return nullptr;
    }
}

}  // namespace

// The system's library comes first whenever it is there and complete, since
// Windows keeps it updated. Only the system folder is searched for it: a bare
// name would follow the DLL search order and look first beside the host's
// executable and in the current folder, where a planted copy would run inside
// the host. The shipped engine is loaded by the full path of the plug-in's own
// folder for the same reason; whoever can write there can replace the plug-in
// itself. A library that was loaded but turned out unusable stays loaded
// (none is ever released); the next viewer tries the whole binding again.
bool BindSqlite()
{
    if (sqliteModule)
        return true;

    HMODULE module = LoadLibraryExW(sqliteLibraryFile, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module || !ResolveEntryPoints(module)) {
        module = LoadBundledLibrary();
        if (!module || !ResolveEntryPoints(module))
            return false;
    }
    sqliteModule = module;
    return true;
}

const char* SystemVfsName()
{
    static constexpr char name[] = "win32";
    return sqlite.sqlite3_vfs_find && sqlite.sqlite3_vfs_find(name) ? name : nullptr;
}

#include "db/sqlite_api.h"

SqliteApi sqlite;
HMODULE sqliteModule;
const wchar_t* sqliteLibraryFile = L"winsqlite3.dll";

bool BindSqlite()
{
    if (sqliteModule)
        return true;

    // Only the system folder is searched. A bare name would follow the DLL
    // search order and look first beside the host's executable and in other
    // writable places, where a planted copy would run inside the host.
    HMODULE module = LoadLibraryExW(sqliteLibraryFile, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return false;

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
    };
#undef SQLITE_ENTRY

    // A library without one of these is unusable; the module stays loaded
    // (it is never released) and the next viewer tries the whole binding again.
    for (const EntryPoint& entry : entryPoints) {
        FARPROC address = GetProcAddress(module, entry.name);
        if (!address)
            return false;
        *entry.slot = reinterpret_cast<void*>(address);
    }
    sqliteModule = module;
    return true;
}

// The SQLite binding in a DLL of its own, for the binding test: copied into a
// folder of its own it plays the plug-in installed there, with a fresh
// process-wide binding in every copy.
#include <windows.h>

#include "db/sqlite_api.h"

// Binds with the given file name standing for the system's library; returns
// the bound module, or null when the binding declined.
extern "C" __declspec(dllexport) HMODULE ProbeBind(const wchar_t* systemFile)
{
    sqliteLibraryFile = systemFile;
    return BindSqlite() ? sqliteModule : nullptr;
}

// A call through the bound table, to show that it reaches a working library.
extern "C" __declspec(dllexport) const char* ProbeLibraryVersion()
{
    return sqliteModule ? sqlite.sqlite3_libversion() : nullptr;
}

// Whether the optional entry point was found in the bound library.
extern "C" __declspec(dllexport) bool ProbeHasDbConfig() { return sqlite.sqlite3_db_config != nullptr; }
extern "C" __declspec(dllexport) bool ProbeHasExtendedErrcode() { return sqlite.sqlite3_extended_errcode != nullptr; }

// Lets the bound library go, so that its folder can be removed.
extern "C" __declspec(dllexport) void ProbeUnbind()
{
    if (sqliteModule)
        FreeLibrary(sqliteModule);
    sqliteModule = nullptr;
}

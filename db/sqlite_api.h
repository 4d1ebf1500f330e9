// The SQLite library, bound at run time from the operating system's own copy,
// or where the system has none, from the sqlite3.dll shipped beside the plug-in.
//
// The plug-in links no database engine. Every call into SQLite goes through
// the table below, which BindSqlite fills once per process. Only the entry
// points listed here are used; the constants are those of SQLite's published
// C interface.
#pragma once

#include <windows.h>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_vfs;
struct sqlite3_blob;

constexpr int SqliteOk = 0;
constexpr int SqliteBusy = 5;
constexpr int SqliteReadOnly = 8;
constexpr int SqliteInterrupt = 9;
// Also what the read-ahead VFS answers for a temporary file's write past
// its bound.
constexpr int SqliteFull = 13;
// Extended codes of SqliteReadOnly: a WAL file or a hot journal needs a
// recovery that a read-only connection may not make.
constexpr int SqliteReadOnlyRecovery = SqliteReadOnly | (1 << 8);
constexpr int SqliteReadOnlyRollback = SqliteReadOnly | (3 << 8);
constexpr int SqliteAuth = 23;
constexpr int SqliteRow = 100;
constexpr int SqliteDone = 101;

constexpr int SqliteInteger = 1;
constexpr int SqliteFloat = 2;
constexpr int SqliteText = 3;
constexpr int SqliteBlob = 4;
constexpr int SqliteNull = 5;

constexpr int SqliteOpenReadOnly = 1;
constexpr int SqliteOpenReadWrite = 2;
// A connection used by one thread only, the one of the host's windows, as
// every connection here is: SQLite then does not lock it at every call. The
// lock and unlock around each column read were a tenth of a large load.
constexpr int SqliteOpenNoMutex = 0x8000;

struct SqliteApi {
    int (*sqlite3_open_v2)(const char* path, sqlite3** db, int flags, const char* vfs);
    int (*sqlite3_close)(sqlite3* db);
    int (*sqlite3_prepare_v2)(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
    int (*sqlite3_step)(sqlite3_stmt* stmt);
    int (*sqlite3_finalize)(sqlite3_stmt* stmt);
    int (*sqlite3_column_count)(sqlite3_stmt* stmt);
    const char* (*sqlite3_column_name)(sqlite3_stmt* stmt, int column);
    int (*sqlite3_column_type)(sqlite3_stmt* stmt, int column);
    const unsigned char* (*sqlite3_column_text)(sqlite3_stmt* stmt, int column);
    const void* (*sqlite3_column_blob)(sqlite3_stmt* stmt, int column);
    int (*sqlite3_column_bytes)(sqlite3_stmt* stmt, int column);
    const char* (*sqlite3_errmsg)(sqlite3* db);
    const char* (*sqlite3_libversion)();
    int (*sqlite3_bind_text)(sqlite3_stmt* stmt, int index, const char* text, int bytes, void (*destructor)(void*));
    int (*sqlite3_bind_null)(sqlite3_stmt* stmt, int index);
    int (*sqlite3_bind_int64)(sqlite3_stmt* stmt, int index, long long value);
    int (*sqlite3_bind_double)(sqlite3_stmt* stmt, int index, double value);
    long long (*sqlite3_column_int64)(sqlite3_stmt* stmt, int column);
    int (*sqlite3_busy_timeout)(sqlite3* db, int milliseconds);
    int (*sqlite3_changes)(sqlite3* db);
    // Calls handler every `instructions` virtual-machine instructions of a
    // step; a non-zero answer ends the step with SQLITE_INTERRUPT.
    void (*sqlite3_progress_handler)(sqlite3* db, int instructions, int (*handler)(void*), void* context);

    // Optional: null when the library lacks it, which does not stop the
    // binding. Callers test the slot first.
    int (*sqlite3_db_config)(sqlite3* db, int option, ...);
    int (*sqlite3_extended_errcode)(sqlite3* db);
    sqlite3_vfs* (*sqlite3_vfs_find)(const char* name);
    int (*sqlite3_vfs_register)(sqlite3_vfs* vfs, int makeDefault);
    int (*sqlite3_vfs_unregister)(sqlite3_vfs* vfs);
    int (*sqlite3_file_control)(sqlite3* db, const char* schema, int op, void* argument);
    // A user's query runs only where all four are there.
    int (*sqlite3_set_authorizer)(sqlite3* db,
                                  int (*authorize)(void* context, int action, const char*, const char*, const char*,
                                                   const char*),
                                  void* context);
    int (*sqlite3_stmt_readonly)(sqlite3_stmt* stmt);
    int (*sqlite3_get_autocommit)(sqlite3* db);
    int (*sqlite3_limit)(sqlite3* db, int what, int value);
    // From SQLite 3.38: where in the text a failed prepare went wrong.
    int (*sqlite3_error_offset)(sqlite3* db);
    // A large value read in pieces; used only where all four are there.
    int (*sqlite3_blob_open)(sqlite3* db, const char* schema, const char* table, const char* column,
                             long long rowId, int flags, sqlite3_blob** blob);
    int (*sqlite3_blob_read)(sqlite3_blob* blob, void* buffer, int bytes, int offset);
    int (*sqlite3_blob_bytes)(sqlite3_blob* blob);
    int (*sqlite3_blob_close)(sqlite3_blob* blob);
    // Moves an open handle to another row of its table: a cursor's seek, not
    // a fresh compile as sqlite3_blob_open makes.
    int (*sqlite3_blob_reopen)(sqlite3_blob* blob, long long rowId);
};

// sqlite3_db_config: ordinary SQL may not corrupt the file (no writes into
// the tables an index keeps for itself, no writable schema).
constexpr int SqliteDbConfigDefensive = 1010;

extern SqliteApi sqlite;

// Null until every entry point of the table has been resolved: it doubles as
// the "bound" flag, so a failed binding is simply tried again next time.
extern HMODULE sqliteModule;

// The file name looked up in the system folder. Tests point it elsewhere to
// play a machine without the library.
extern const wchar_t* sqliteLibraryFile;
// The engine shipped beside the plug-in, looked up in the folder of the
// plug-in's own module file when the system has no usable library. Tests
// point it elsewhere to play a folder without it.
extern const wchar_t* sqliteBundledFile;

bool BindSqlite();

// The name of the engine's own VFS for Windows, "win32"; null (the default)
// when the engine has none of that name or cannot look one up. Connections
// name it rather than take the default: the engine is shared by the whole
// process, and the default may be another module's VFS, gone with it.
const char* SystemVfsName();

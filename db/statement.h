// A prepared statement that is finalized when it goes out of scope, so that
// no path through a reader can leak one. Statements never outlive the call
// that prepared them.
#pragma once

#include <string>

#include "db/sqlite_api.h"

struct Statement {
    sqlite3_stmt* handle = nullptr;

    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement()
    {
        if (handle)
            sqlite.sqlite3_finalize(handle);
    }
};

inline void Finalize(Statement& statement)
{
    if (statement.handle)
        sqlite.sqlite3_finalize(statement.handle);
    statement.handle = nullptr;
}

// Whole text, no tail; SQLite's result code. On failure SQLite leaves the
// handle null: there is nothing to finalize.
inline int PrepareCode(Statement& statement, sqlite3* db, const std::string& sql)
{
    Finalize(statement);
    return sqlite.sqlite3_prepare_v2(db, sql.c_str(), -1, &statement.handle, nullptr);
}

inline bool Prepare(Statement& statement, sqlite3* db, const std::string& sql)
{
    return PrepareCode(statement, db, sql) == SqliteOk;
}

// SQLITE_TRANSIENT: SQLite copies the bytes before the call returns.
inline void BindText(sqlite3_stmt* statement, int index, const std::string& utf8)
{
    sqlite.sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()),
                             reinterpret_cast<void (*)(void*)>(-1));
}

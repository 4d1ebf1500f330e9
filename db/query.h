// A question the user asks in SQL. It runs on a connection of its own that
// is held to reading: one statement, which must read and yield columns, on
// a read-only connection that attaches nothing and loads no extension, with
// an authorizer that admits only what reads.
#pragma once

#include <string>

#include "db/catalogue.h"

struct sqlite3;

inline constexpr wchar_t OneStatementMessage[] = L"Only one statement can run at a time.";
inline constexpr wchar_t ReadingOnlyMessage[] = L"Only a statement that reads can run here.";

// The engine has what holding a query to reading takes.
bool QueriesSupported();

// Opens pathUtf8 for queries, read-only through the read-ahead VFS; on
// failure no handle is left. SQLite's result code. tempCounted tells whether
// what SQLite sets aside goes to files the VFS counts (KeepTempDataInCountedFiles):
// the authorizer refuses to ask again later.
int OpenQueryConnection(const char* pathUtf8, sqlite3** db, bool* tempCounted);

struct QueryCheck {
    bool ok = false;
    std::string statement;  // UTF-8: the one statement, without the semicolons and blanks after it
    bool wrappable = true;  // not a PRAGMA or an EXPLAIN: the database may sort it wrapped
    std::wstring error;     // why it may not run
    int errorOffset = -1;   // where in the text, in UTF-8 bytes; -1 where the engine cannot tell
};

// Prepares the text on the query connection without running it.
QueryCheck CheckQuery(sqlite3* db, const std::string& sqlUtf8);

// The entry that runs a checked query: "[query] " and the query on one line,
// cut at 60 characters.
CatalogueEntry QueryEntry(const QueryCheck& check);

// After a run: whatever transaction the statement left open is rolled back.
void EndQueryRun(sqlite3* db);

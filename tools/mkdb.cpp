// Makes an SQLite database from an SQL script: mkdb.exe SCRIPT.sql OUT.db
#include <windows.h>

#include <cstdio>
#include <string>

#include <sqlite3.h>

// Exits with 0 on success, 2 for a wrong argument count or an output path that cannot be
// converted, and 1 when a file or the SQL fails.
int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("usage: mkdb SCRIPT.sql OUT.db\n", stderr);
        return 2;
    }
    FILE* file = _wfopen(argv[1], L"rb");
    if (!file) {
        std::fputs("mkdb: cannot read the script\n", stderr);
        return 1;
    }
    std::string script;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        script.append(buffer, n);
    std::fclose(file);

    // Opened by its UTF-8 name: sqlite3_open16 would make a UTF-16 database.
    char path[MAX_PATH * 3];
    // The length -1 converts the terminating NUL too. A UTF-16 unit needs at most three UTF-8
    // bytes, hence the buffer's size.
    if (!WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, path, sizeof path, nullptr, nullptr))
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) {
        std::fprintf(stderr, "mkdb: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    char* error = nullptr;
    // Stops at the first failing statement; what earlier ones committed stays in the database.
    int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        std::fprintf(stderr, "mkdb: %s\n", error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}

/*
 * Opens a viewer's query connection on demand and reuses it until closed.
 */
#include "viewer/query_connection.h"

#include "db/query.h"
#include "db/sqlite_api.h"
#include "viewer/instance.h"

int OpenViewerQueryConnection(ViewerInstance& viewer)
{
    if (viewer.queryDb)
        return SqliteOk;
    // filePath keeps naming the user's own file, so an existing copy goes first.
    const std::string& path = viewer.copy.Exists() ? viewer.copy.path : viewer.filePath;
    return OpenQueryConnection(path.c_str(), &viewer.queryDb, &viewer.queryTempCounted);
}

void CloseQueryConnection(ViewerInstance& viewer)
{
    if (viewer.queryDb)
        sqlite.sqlite3_close(viewer.queryDb);
    // Null lets the next open reconnect and keeps DestroyViewer from closing it twice.
    viewer.queryDb = nullptr;
}

std::wstring QueryConnectionError(int result)
{
    // Asked first: this message leaves result out.
    if (!QueriesSupported())
        return L"this SQLite library cannot hold a query to reading";
    return L"cannot open the database for a query (SQLite code " + std::to_wstring(result) + L")";
}

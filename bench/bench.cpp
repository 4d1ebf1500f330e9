// Prints how long the viewer takes for the things a user waits for, on a
// table of half a million rows, and how much memory the loaded cells take.
//
//   bench.exe [rows]
//
// The figures are printed, never judged: speed is watched here, not in tests.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "db/loading.h"
#include "db/sqlite_api.h"
#include "plugin/exports.h"
#include "plugin/instance.h"
#include "plugin/viewer.h"
#include "ui/clipboard.h"
#include "ui/order.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

std::string Utf8(const std::wstring& text)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back();
    return result;
}

// Eight mixed columns: integers, floats, short and longer text, NULLs, BLOBs.
bool MakeTable(const std::string& path, int rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    const std::string sql =
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
        "CREATE TABLE data(id INTEGER PRIMARY KEY, n INTEGER, x REAL, name TEXT, note TEXT, maybe, tag TEXT, raw BLOB);"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(rows) + ")"
        " INSERT INTO data(n, x, name, note, maybe, tag, raw)"
        " SELECT (i * 7919) % 100003, i * 0.37 - 5000, 'name ' || (i % 5000),"
        " 'a somewhat longer note for row ' || i || ' with more words in it',"
        " CASE WHEN i % 3 = 0 THEN NULL ELSE i END, char(65 + i % 26) || char(97 + i % 13),"
        " randomblob(12) FROM c;";
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "bench: %s\n", error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// The floor: SQLite reading every column's text, keeping nothing.
double BareRead(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, * FROM data", -1, &statement, nullptr);
    const auto start = Clock::now();
    size_t bytes = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 1; i < columns; ++i) {
            sqlite3_column_text(statement, i);
            bytes += static_cast<size_t>(sqlite3_column_bytes(statement, i));
        }
    }
    const double seconds = Seconds(start);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes ? seconds : -1;
}

// The time the system's SetClipboardData takes to take the copied text over,
// which is the system's share of a copy.
double clipboardSeconds;
HANDLE WINAPI TimedSetClipboardData(UINT format, HANDLE data)
{
    const auto start = Clock::now();
    HANDLE result = SetClipboardData(format, data);
    clipboardSeconds += Seconds(start);
    return result;
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int rows = argc > 1 ? _wtoi(argv[1]) : 500000;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring widePath = std::wstring(temp) + L"tessaline-bench.db";
    const std::string path = Utf8(widePath);
    DeleteFileW(widePath.c_str());

    auto start = Clock::now();
    if (!MakeTable(path, rows))
        return 1;
    std::printf("made %d rows x 8 columns in %.2f s\n", rows, Seconds(start));

    const double bare = BareRead(path);
    std::printf("bare SQLite read of every column:   %.3f s\n", bare);

    moduleInstance = GetModuleHandleW(nullptr);
    HWND lister = CreateWindowExW(0, L"STATIC", L"Lister", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 700,
                                  nullptr, nullptr, moduleInstance, nullptr);
    const size_t before = PrivateBytes();
    start = Clock::now();
    HWND window = CreateViewer(lister, path);
    const double open = Seconds(start);
    if (!window) {
        std::fprintf(stderr, "bench: the viewer declined the file\n");
        return 1;
    }
    ViewerInstance& viewer = *InstanceOf(window);
    const size_t cells = viewer.rows.cells.size();
    std::printf("open (catalogue, load, columns):     %.3f s  (%.1f x bare)\n", open, open / bare);
    std::printf("rows loaded: %zu, cells: %zu\n", RowCount(viewer.rows), cells);
    std::printf("arena: %.1f MB text, %.1f MB cell spans; %.1f bytes per cell beyond the text\n",
                viewer.rows.arena.capacity() * 2 / 1e6, viewer.rows.cells.capacity() * sizeof(CellSpan) / 1e6,
                double(viewer.rows.cells.capacity() * sizeof(CellSpan) +
                       (viewer.rows.arena.capacity() - viewer.rows.arena.size()) * 2) /
                    double(cells));
    std::printf("private bytes grown by the open:     %.1f MB\n", (PrivateBytes() - before) / 1e6);

    start = Clock::now();
    LoadEntry(viewer, 0);
    std::printf("reload of the entry (LoadEntry):     %.3f s\n", Seconds(start));

    // The load without the grid's column sizing, which asks for many texts.
    for (const auto& [column, label] : {std::pair{2, "sort by integer column"}, std::pair{4, "sort by text column"},
                                        std::pair{3, "sort by float column"}, std::pair{6, "sort by NULL/int column"}}) {
        viewer.sortColumn = -1;
        start = Clock::now();
        HandleColumnClick(viewer, column);
        const double ascending = Seconds(start);
        start = Clock::now();
        HandleColumnClick(viewer, column);
        const double descending = Seconds(start);
        start = Clock::now();
        RebuildOrder(viewer);
        std::printf("%-36s %.3f s ascending, %.3f s descending (%.3f s of it ordering)\n", label, ascending,
                    descending, Seconds(start));
    }

    // The host's find for a text that no row holds: one pass over every row,
    // each joined and lowered anew.
    std::wstring needle = L"no row holds this text";
    for (const auto& [flags, label] : {std::pair{1, "find matching no row, without case:"},
                                       std::pair{3, "find matching no row, with case:"}}) {
        start = Clock::now();
        const int result = ListSearchTextW(window, needle.data(), flags);
        const double find = Seconds(start);
        std::printf("%-36s %.3f s  (%.2f x open)%s\n", label, find, find / open, result == 0 ? " FOUND?" : "");
    }

    // Ctrl+A and Ctrl+C on every row, as the host's commands.
    setClipboardData = TimedSetClipboardData;
    start = Clock::now();
    ListSendCommand(window, 3, 0);
    const double selectAll = Seconds(start);
    start = Clock::now();
    ListSendCommand(window, 1, 0);
    const double copy = Seconds(start);
    const double handOver = clipboardSeconds;
    size_t copied = 0;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
            copied = GlobalSize(data);
        CloseClipboard();
    }
    std::printf("select all rows:                     %.3f s\n", selectAll);
    std::printf("copy all rows:                       %.3f s  (%.2f x open), %.1f MB on the clipboard\n", copy,
                copy / open, copied / 1e6);
    std::printf("  of it SetClipboardData:            %.3f s  (%.2f x open)\n", handOver, handOver / open);
    std::printf("select all and copy:                 %.3f s  (%.2f x open)\n", selectAll + copy,
                (selectAll + copy) / open);
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }

    start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        SendMessageW(viewer.grid, LVM_ENSUREVISIBLE, static_cast<WPARAM>((i * 24989) % RowCount(viewer.rows)), FALSE);
        UpdateWindow(viewer.grid);
    }
    std::printf("20 jumps with repaint:               %.3f s\n", Seconds(start));
    PumpMessages();

    ListCloseWindow(window);
    DestroyWindow(lister);
    DeleteFileW(widePath.c_str());
    return 0;
}

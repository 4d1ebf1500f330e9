// Prints how long the viewer takes for the things a user waits for, on a
// table of half a million rows, and how much memory the loaded cells take.
//
//   bench.exe [rows] [runs] [stages] [large] [wide] [cut] [cyrillic] [opens] [photos] [locked]
//
// Opening the table is timed against a bare SQLite loop over the same rows,
// in alternating runs (5 unless given), and the medians are compared: the
// machine it runs on is usually shared and noisy. The same loop is also timed
// as the viewer's connection reads: without SQLite's mutex, and through the
// VFS that reads pages ahead. "opens" prints these figures alone. "stages" adds where the time
// of a load goes, one stage more per line. Each open also times its first
// rows, from the ListLoadW call to the moment the grid first holds rows, and
// as many opens more time them to the end of their first paint (an upper
// bound: the hook that watches makes every message of the paint dearer),
// set against the platform's floor for a screenful of the table's rows;
// "large" adds a table of ten times the rows, for its first rows and open.
// The open of a one-row file is set against the platform's floor: the same
// kinds of windows made and painted by plain code, with as many columns in
// the list; once for a file of two columns, once for one of the table's eight.
// The private copy made of a file another program holds is timed against a
// plain copy of the file; "locked" prints alone the first rows and the whole
// load of a file of about 170 MB that another program holds, against a plain
// copy of it plus the open of that copy. "wide" adds a table of as many columns as SQLite
// allows by default: choosing it, choosing it again, header clicks and
// choosing another table after it. "cyrillic" makes every text cell of the
// table hold letters beyond Latin-1.
// "cut" adds a table one row longer than the row limit, which the database
// sorts: its sorted reload against the sort in memory of the table read
// whole, and against a bare loop over the whole table in rowid order.
// "photos" prints only the open of a table of 3000 rows of 256 KB BLOBs
// against a bare loop of what the grid shows of it and against SELECT *,
// once with the BLOBs last, once with them before the short columns, and
// once last again but after 100 rows of 1 KB thumbnails.
//
// The figures are printed, never judged: speed is watched here, not in tests.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/catalogue.h"
#include "db/loading.h"
#include "db/private_copy.h"
#include "db/read_ahead.h"
#include "db/render.h"
#include "db/sqlite_api.h"
#include "plugin/exports.h"
#include "plugin/viewer.h"
#include "ui/clipboard.h"
#include "ui/column_click.h"
#include "ui/entry_load.h"
#include "ui/filter.h"
#include "ui/order.h"
#include "viewer/instance.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each value of `a` over the value of `b` measured beside it.
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return ratios;
}

std::string List(const std::vector<double>& values)
{
    std::string text;
    char buffer[32];
    for (double value : values) {
        std::snprintf(buffer, sizeof buffer, " %.3f", value);
        text += buffer;
    }
    return text;
}

std::string Utf8(const std::wstring& text)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back();
    return result;
}

// ---- memory ------------------------------------------------------------------

// The peak working set: Windows keeps it in the process's counters, and so
// does Wine, from Linux's high-water mark of the resident set. Neither can be
// reset, so the open whose memory is measured comes first, before anything
// else has allocated much.
struct MemoryProbe {
    size_t before = 0;      // working set before the open
    size_t peakBefore = 0;  // what an earlier peak may hide
    size_t peakAfter = 0;

    static PROCESS_MEMORY_COUNTERS Counters()
    {
        PROCESS_MEMORY_COUNTERS counters{sizeof counters};
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        return counters;
    }
    void Start()
    {
        const PROCESS_MEMORY_COUNTERS counters = Counters();
        before = counters.WorkingSetSize;
        peakBefore = counters.PeakWorkingSetSize;
    }
    void Stop() { peakAfter = Counters().PeakWorkingSetSize; }
    size_t Growth() const { return peakAfter > before ? peakAfter - before : 0; }
    // The figure is the open's own unless an earlier peak was higher still.
    bool Valid() const { return peakAfter > peakBefore; }
};

// ---- the table -------------------------------------------------------------------

// Runs an SQL script on the database at path, made if need be.
bool RunScript(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "bench: %s\n", error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// Eight mixed columns: integers, floats, short and longer text, NULLs, BLOBs.
// With `cyrillic`, every text cell holds letters beyond Latin-1, which the
// store keeps at two bytes a unit.
bool MakeTable(const std::string& path, int rows, bool cyrillic)
{
    const std::string name = cyrillic ? "'имя '" : "'name '";
    const std::string note = cyrillic ? "'заметка подлиннее для строки ' || i || ' со словами в ней'"
                                      : "'a somewhat longer note for row ' || i || ' with more words in it'";
    const std::string tag = cyrillic ? "char(1040 + i % 26) || char(1072 + i % 13)" : "char(65 + i % 26) || char(97 + i % 13)";
    const std::string sql =
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
        "CREATE TABLE data(id INTEGER PRIMARY KEY, n INTEGER, x REAL, name TEXT, note TEXT, maybe, tag TEXT, raw BLOB);"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(rows) + ")"
        " INSERT INTO data(n, x, name, note, maybe, tag, raw)"
        " SELECT (i * 7919) % 100003, i * 0.37 - 5000, " + name + " || (i % 5000), " + note + ","
        " CASE WHEN i % 3 = 0 THEN NULL ELSE i END, " + tag + ","
        " randomblob(12) FROM c;";
    return RunScript(path, sql);
}

// One row of the table's two text columns.
bool MakeTwoColumnTable(const std::string& path, bool cyrillic)
{
    const std::string values = cyrillic ? "('имя 1', 'заметка подлиннее для строки 1 со словами в ней')"
                                        : "('name 1', 'a somewhat longer note for row 1 with more words in it')";
    return RunScript(path, "CREATE TABLE data(name TEXT, note TEXT); INSERT INTO data VALUES " + values + ";");
}

// As many columns as SQLite takes by default, a few rows of short values,
// and beside it a narrow table to come from and go back to.
constexpr int WideColumns = 2000;

bool MakeWideTable(const std::string& path)
{
    std::string create = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE narrow(a, b);"
                         "INSERT INTO narrow VALUES (1, 'one'), (2, 'two'); CREATE TABLE wide(";
    std::string values;
    for (int k = 1; k <= WideColumns; ++k) {
        create += (k > 1 ? ", c" : "c") + std::to_string(k);
        values += (k > 1 ? ", " : "") + std::to_string(k) + " * r";
    }
    const std::string sql = create + ");"
                            "WITH RECURSIVE n(r) AS (SELECT 1 UNION ALL SELECT r + 1 FROM n WHERE r < 5)"
                            " INSERT INTO wide SELECT " + values + " FROM n;";
    return RunScript(path, sql);
}

// Every row of the benchmark table, with its rowid, as the viewer reads it.
constexpr char BareQuery[] = "SELECT rowid, * FROM data";

// ---- the stages of a load ------------------------------------------------------

enum class Stage { Step, Type, Text, Decode, Store, StoreWatched };

const char* StageLabel(Stage stage)
{
    switch (stage) {
    case Stage::Step: return "step only";
    case Stage::Type: return "+ each cell's type";
    case Stage::Text: return "+ each cell's text (bare loop + type)";
    case Stage::Decode: return "+ decoding to display text";
    case Stage::Store: return "+ storing: the whole read (ReadEntry)";
    case Stage::StoreWatched: return "+ a watch asked as often as the viewer's";
    }
    return "";
}

bool NeverStop(void* context, size_t) { return ++*static_cast<size_t*>(context) == 0; }

// One pass over the table doing the work of a load up to the stage.
double TimeStage(const std::string& path, Stage stage)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto start = Clock::now();
    size_t sink = 0;
    if (stage == Stage::Store || stage == Stage::StoreWatched) {
        CatalogueEntry entry;
        entry.plainQuery = "SELECT * FROM \"data\"";
        entry.rowidQuery = "SELECT rowid, * FROM \"data\"";
        LoadedEntry loaded;
        size_t looks = 0;
        LoadWatch watch;
        if (stage == Stage::StoreWatched) {
            watch.look = NeverStop;
            watch.context = &looks;
        }
        ReadEntry(db, entry, loaded, watch);
        sink = RowCount(loaded.rows);
    } else {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, BareQuery, -1, &statement, nullptr);
        const int columns = sqlite3_column_count(statement);
        std::vector<wchar_t> buffer(8192);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sink += static_cast<size_t>(sqlite3_column_int64(statement, 0));
            for (int i = 1; i < columns && stage != Stage::Step; ++i) {
                if (stage == Stage::Decode) {
                    sink += WriteDisplayText(ReadColumnValue(statement, i), buffer.data());
                    continue;
                }
                const int type = sqlite3_column_type(statement, i);
                sink += static_cast<size_t>(type);
                if (stage == Stage::Text) {
                    if (type == SQLITE_BLOB)
                        sqlite3_column_blob(statement, i);
                    else
                        sqlite3_column_text(statement, i);
                    sink += static_cast<size_t>(sqlite3_column_bytes(statement, i));
                }
            }
        }
        sqlite3_finalize(statement);
    }
    const double seconds = Seconds(start);
    sqlite3_close(db);
    return sink ? seconds : -1;
}

// ---- the bare loop and the open ------------------------------------------------

// The floor: SQLite reading every column's text, keeping nothing, on a
// connection opened as a plain program opens one. `flags` adds to that: the
// viewer opens its own without SQLite's mutex, which is the same loop made
// cheaper, and is printed beside it; and it reads the file through its own
// VFS, which reads pages ahead, printed beside it too.
double BareRead(const std::string& path, const std::string& sql = BareQuery, int flags = 0, bool readAhead = false)
{
    sqlite3* db = nullptr;
    if (readAhead)
        OpenReadAhead(path.c_str(), &db, SQLITE_OPEN_READONLY | flags);
    else
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | flags, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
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

void PrintMemory(const ViewerInstance& viewer, const MemoryProbe& probe)
{
    size_t textUnits = 0;
    const size_t rows = RowCount(viewer.rows), columns = viewer.columnNames.size();
    for (size_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < columns; ++column)
            textUnits += CellUnits(viewer.rows, row, column);
    }
    const double text = textUnits * 2.0;
    const double cells = double(rows * columns);
    const double kept = double(HeldBytes(viewer.rows) + viewer.rowIds.HeldBytes());
    std::printf("text kept (UTF-16 of every cell):    %.1f MB in %.0f cells\n", text / 1e6, cells);
    std::printf("kept by the store and the rowids:    %.1f MB = text + %.1f bytes per cell (%.3f x text)\n",
                kept / 1e6, (kept - text) / cells, kept / text);
    std::printf("peak working set grown by the open:  %.1f MB = %.3f x text kept%s\n", probe.Growth() / 1e6,
                probe.Growth() / text, probe.Valid() ? "" : " (an earlier peak was higher: no figure)");
    std::printf("  (working set %.1f MB before, peak %.1f MB before and %.1f MB after; under Wine the peak is\n"
                "   Linux's high-water mark of the resident set)\n",
                probe.before / 1e6, probe.peakBefore / 1e6, probe.peakAfter / 1e6);
}

// ---- the first rows ------------------------------------------------------------

// The moment the grid first holds rows, or the moment it has first painted
// them. The list view learns its count from a message sent on this thread;
// the hook sees it once it has been handled, when the grid reports the rows
// to anyone who asks. The viewer paints the first rows at once, with a
// WM_PAINT sent to the grid, which the hook sees too.
// The hook goes as soon as it has seen what it waits for: a hook on every
// message sent in the thread makes each one dearer (under Wine, a trip to
// its server), which would be charged to the rest of the open. Opens whose
// paint is watched are therefore timed apart.
enum class Watch { None, FirstRows, FirstPaint };
Watch watching;
Clock::time_point firstRowsAt, firstPaintAt;
bool firstRowsSeen, firstPaintSeen;
HHOOK firstRowsHook;

void Unhook()
{
    if (firstRowsHook && UnhookWindowsHookEx(firstRowsHook))
        firstRowsHook = nullptr;
}

bool IsListView(HWND window)
{
    wchar_t name[32] = L"";
    return GetClassNameW(window, name, 32) && std::wcscmp(name, WC_LISTVIEWW) == 0;
}

LRESULT CALLBACK WatchItemCount(int code, WPARAM wParam, LPARAM lParam)
{
    const LRESULT next = CallNextHookEx(nullptr, code, wParam, lParam);
    if (code == HC_ACTION && !firstPaintSeen) {
        const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (!firstRowsSeen && sent->message == LVM_SETITEMCOUNT && sent->wParam > 0) {
            firstRowsAt = Clock::now();
            firstRowsSeen = true;
            if (watching == Watch::FirstRows)
                Unhook();
        } else if (firstRowsSeen && sent->message == WM_PAINT && IsListView(sent->hwnd)) {
            firstPaintAt = Clock::now();
            firstPaintSeen = true;
            Unhook();
        }
    }
    return next;
}

struct TimedOpen {
    HWND window = nullptr;
    double returned = 0;   // ListLoadW, from call to return
    double open = 0;       // from the call to the end of the load, which the host's loop runs
    double firstRows = 0;  // from the call to the grid's first rows; -1 if none
    double firstPaint = 0;  // from the call to their first paint; -1 if none
};

TimedOpen OpenThroughHost(HWND lister, const std::wstring& path, Watch watch = Watch::FirstRows)
{
    std::wstring file = path;
    TimedOpen timed;
    const auto start = Clock::now();
    timed.window = ListLoadW(lister, file.data(), 0);
    timed.returned = Seconds(start);
    // The rows are read from a message the viewer posted to itself, so the
    // hook that watches for them goes in only now: in place during the
    // call, it would have made each message of the viewer's creation dearer.
    firstRowsSeen = firstPaintSeen = false;
    watching = watch;
    if (watch != Watch::None)
        firstRowsHook = SetWindowsHookExW(WH_CALLWNDPROCRET, WatchItemCount, nullptr, GetCurrentThreadId());
    // The entry is loaded from a message the viewer posted to itself: the
    // host's loop delivers it.
    PumpMessages();
    timed.open = Seconds(start);
    timed.firstRows = firstRowsSeen ? std::chrono::duration<double>(firstRowsAt - start).count() : -1;
    timed.firstPaint = firstPaintSeen ? std::chrono::duration<double>(firstPaintAt - start).count() : -1;
    Unhook();
    return timed;
}

// The floor's window gives its list the texts of the benchmark table's rows
// when it shows more than one item.
bool floorTexts;

const wchar_t* const floorFormats[] = {L"%d", L"%d", L"%d.37", L"name %d",
                                       L"a somewhat longer note for row %d with more words in it", L"%d",
                                       L"Ab", L"[BLOB 12 B] 9F3A%06d11C2D4E5F60718293", L"%d"};

void FloorText(int column, int row, wchar_t* out, int capacity)
{
    _snwprintf(out, static_cast<size_t>(capacity), floorFormats[std::min(column, 8)], row);
    out[capacity - 1] = L'\0';
}

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
    if (message != WM_NOTIFY || !floorTexts || info->hdr.code != LVN_GETDISPINFOW || !(info->item.mask & LVIF_TEXT))
        return DefWindowProcW(window, message, wParam, lParam);
    FloorText(info->item.iSubItem, info->item.iItem + 1, info->item.pszText, info->item.cchTextMax);
    return 0;
}

// The platform's own cost of what the viewer of a small file shows: a child
// window holding a drop-down list, a button, an owner-data report list view
// with `columns` columns and one item, and a static text, made and painted by
// plain code. The viewer's open of a one-row file is set against it; both
// are timed to the painted window, and destroyed outside the timing. With
// `items` items, their texts like the benchmark table's, it is the floor of
// showing a screenful of the table's rows.
double FloorOpen(HWND lister, int columns, int items = 1)
{
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = FloorProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = L"TessalineBenchFloor";
        return RegisterClassW(&windowClass) != 0;
    }();
    if (!registered)
        return -1;
    RECT client{};
    GetClientRect(lister, &client);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    auto child = [&](HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle, int x,
                     int y, int width, int height) {
        return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                               nullptr, instance, nullptr);
    };
    const auto start = Clock::now();
    HWND window = child(lister, L"TessalineBenchFloor", L"", WS_CLIPCHILDREN, 0, 0, 0, client.right, client.bottom);
    HWND combo = child(window, L"COMBOBOX", L"", WS_VSCROLL | CBS_DROPDOWNLIST, 0, 0, 0, client.right - 82, 300);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"[table] data"));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    child(window, L"BUTTON", L"Font...", BS_PUSHBUTTON, 0, client.right - 80, 0, 80, 24);
    HWND list = child(window, WC_LISTVIEWW, L"", LVS_REPORT | LVS_OWNERDATA, WS_EX_CLIENTEDGE, 0, 30, client.right,
                      client.bottom - 60);
    for (int i = 0; i < columns; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 100;
        if (items > 1) {
            // Wide enough for the texts, as the viewer makes its columns:
            // texts cut short would leave the floor less to draw.
            wchar_t sample[128];
            FloorText(i, items, sample, 128);
            column.cx = std::max(50, static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0,
                                                                   reinterpret_cast<LPARAM>(sample))) + 14);
        }
        column.pszText = const_cast<wchar_t*>(L"column");
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    floorTexts = items > 1;
    SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(items), 0);
    child(window, L"STATIC", L"1 rows, 8 columns  |  SQLite", SS_NOPREFIX, 0, 4, client.bottom - 20,
          client.right - 8, 18);
    PumpMessages();
    const double made = Seconds(start);
    DestroyWindow(window);
    PumpMessages();
    return made;
}

// When a private copy has copied every byte of the file, before it recovers
// the copy.
struct CopyTiming {
    uint64_t fileBytes = 0;
    Clock::time_point start;
    double bytesDone = 0;
};

bool RecordBytesCopied(void* context, uint64_t bytesCopied)
{
    auto& timing = *static_cast<CopyTiming*>(context);
    if (timing.bytesDone == 0 && bytesCopied >= timing.fileBytes)
        timing.bytesDone = Seconds(timing.start);
    return false;
}

// A file another program holds is copied before it is read: the private
// copy against a plain copy of the file, which is the limit, alternating.
// The copy is checked after its first rows are shown: timed apart.
bool TimePrivateCopy(const std::wstring& widePath, const std::wstring& temp, int runs)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &data))
        return false;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::wstring plainTarget = temp + L"tessaline-bench-plain-copy.db";
    std::vector<double> plain, whole, bytes, check;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        if (!CopyFileW(widePath.c_str(), plainTarget.c_str(), FALSE))
            return false;
        plain.push_back(Seconds(start));
        DeleteFileW(plainTarget.c_str());

        CopyTiming timing{size, Clock::now(), 0};
        CopyWatch watch{RecordBytesCopied, &timing};
        PrivateCopy copy;
        sqlite3* db = nullptr;
        start = timing.start = Clock::now();
        const CopyOutcome outcome = MakePrivateCopy(Utf8(widePath), watch, copy, &db);
        whole.push_back(Seconds(start));
        bytes.push_back(timing.bytesDone);
        if (db) {
            start = Clock::now();
            const CopyCheck found = CheckPrivateCopy(db, {});
            check.push_back(Seconds(start));
            if (found != CopyCheck::Sound)
                std::printf("  (quick_check found the copy faulty)\n");
            sqlite.sqlite3_close(db);
        }
        if (outcome.end != CopyEnd::Made) {
            std::fprintf(stderr, "bench: no private copy: %s\n", Utf8(outcome.error).c_str());
            return false;
        }
    }
    std::printf("plain copy of the %.0f MB file:      %.3f s median of%s\n", size / 1e6, Median(plain),
                List(plain).c_str());
    std::printf("private copy of it, bytes only:      %.3f s median of%s\n", Median(bytes), List(bytes).c_str());
    std::printf("  with recovery, open read-only:     %.3f s median of%s\n", Median(whole), List(whole).c_str());
    std::printf("private copy / plain copy:           %.2f x bytes only, %.2f x with recovery (medians)\n",
                Median(bytes) / Median(plain), Median(whole) / Median(plain));
    std::printf("quick_check of the copy, after its first rows: %.3f s median of%s\n", Median(check),
                List(check).c_str());
    return true;
}

// A file of about 170 MB that another program holds: the benchmark's table
// at three times the row limit, shown from a private copy. Its first rows
// are timed against a plain copy of the file plus the first rows of that
// copy's open, which is the limit at twice that; its whole load, which
// checks the copy, against the plain copy plus the copy's whole open. The
// plain copy is taken while nobody holds the file (the system's copy shares
// no writing), the viewer's while a connection of this program's own engine
// holds it as a running program does; alternating.
constexpr int LockedRows = 1500000;

bool TimeLockedFile(HWND lister, const std::wstring& temp, int runs, bool cyrillic)
{
    const std::wstring lockedPath = temp + L"tessaline-bench-locked.db";
    const std::wstring plainTarget = temp + L"tessaline-bench-locked-copy.db";
    DeleteFileW(lockedPath.c_str());
    auto start = Clock::now();
    if (!MakeTable(Utf8(lockedPath), LockedRows, cyrillic))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(lockedPath.c_str(), GetFileExInfoStandard, &data))
        return false;
    const double megabytes = static_cast<double>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / 1e6;
    std::printf("made the file to lock: %d rows, %.0f MB, in %.2f s\n", LockedRows, megabytes, Seconds(start));

    std::vector<double> copy, copyFirst, copyOpen, lockedFirst, lockedOpen, limitRatio, privateCopy, check, returned;
    std::wstring status;
    for (int run = 0; run < runs; ++run) {
        start = Clock::now();
        if (!CopyFileW(lockedPath.c_str(), plainTarget.c_str(), FALSE))
            return false;
        copy.push_back(Seconds(start));
        TimedOpen timed = OpenThroughHost(lister, plainTarget);
        if (!timed.window)
            return false;
        copyFirst.push_back(timed.firstRows);
        copyOpen.push_back(timed.open);
        ListCloseWindow(timed.window);
        PumpMessages();
        DeleteFileW(plainTarget.c_str());

        sqlite3* owner = nullptr;
        if (sqlite3_open(Utf8(lockedPath).c_str(), &owner) != SQLITE_OK ||
            sqlite3_exec(owner, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
            std::fprintf(stderr, "bench: the file could not be held\n");
            sqlite3_close(owner);
            return false;
        }
        timed = OpenThroughHost(lister, lockedPath);
        const bool copied = timed.window && InstanceOf(timed.window)->copy.Exists();
        if (timed.window) {
            status = InstanceOf(timed.window)->statusBase;
            ListCloseWindow(timed.window);
            PumpMessages();
        }
        if (!copied) {
            sqlite3_close(owner);
            std::fprintf(stderr, "bench: the held file was not read from a copy\n");
            return false;
        }
        // Where the time to the first rows goes: the private copy with its
        // recovery, and the check that follows the rows.
        {
            PrivateCopy made;
            sqlite3* db = nullptr;
            start = Clock::now();
            const CopyOutcome outcome = MakePrivateCopy(Utf8(lockedPath), {}, made, &db);
            privateCopy.push_back(Seconds(start));
            if (outcome.end != CopyEnd::Made) {
                sqlite3_close(owner);
                std::fprintf(stderr, "bench: no private copy: %s\n", Utf8(outcome.error).c_str());
                return false;
            }
            start = Clock::now();
            CheckPrivateCopy(db, {});
            check.push_back(Seconds(start));
            sqlite.sqlite3_close(db);
        }
        sqlite3_close(owner);
        lockedFirst.push_back(timed.firstRows);
        returned.push_back(timed.returned);
        lockedOpen.push_back(timed.open);
        limitRatio.push_back(timed.firstRows / (copy.back() + copyFirst.back()));
    }
    DeleteFileW(lockedPath.c_str());
    std::printf("locked file of %.0f MB, %d rows (the first %zu shown):\n", megabytes, LockedRows, MaxLoadedRows);
    std::printf("  plain copy of it:                  %.3f s median of%s\n", Median(copy), List(copy).c_str());
    std::printf("  open of that copy, first rows:     %.3f s median of%s\n", Median(copyFirst), List(copyFirst).c_str());
    std::printf("    and whole:                       %.3f s median of%s\n", Median(copyOpen), List(copyOpen).c_str());
    std::printf("  the locked file's first rows:      %.3f s median of%s\n", Median(lockedFirst),
                List(lockedFirst).c_str());
    std::printf("    its whole load, with the check:  %.3f s median of%s\n", Median(lockedOpen), List(lockedOpen).c_str());
    std::printf("  of it ListLoadW, which waits for the lock to go: %.3f s median of%s\n", Median(returned),
                List(returned).c_str());
    std::printf("  of it the private copy, recovered: %.3f s median of%s (made apart)\n", Median(privateCopy),
                List(privateCopy).c_str());
    std::printf("  quick_check of the copy:           %.3f s median of%s (made apart)\n", Median(check),
                List(check).c_str());
    std::printf("  first rows / (plain copy + first rows of its open): %.2f x (medians; limit 2); per run%s\n",
                Median(lockedFirst) / (Median(copy) + Median(copyFirst)), List(limitRatio).c_str());
    std::printf("  first rows / (plain copy + its whole open):         %.2f x (medians; limit 2)\n",
                Median(lockedFirst) / (Median(copy) + Median(copyOpen)));
    std::printf("  whole load / (plain copy + its whole open):         %.2f x (medians)\n",
                Median(lockedOpen) / (Median(copy) + Median(copyOpen)));
    std::printf("  status: %s\n", Utf8(status).c_str());
    return true;
}

}  // namespace

// ---- a table of photos -----------------------------------------------------------

// 3000 rows of a 256 KB BLOB each, after three short columns, as photo
// catalogues keep them: 788 MB, of which the grid shows 64 bytes a row.
constexpr int PhotoRows = 3000;
constexpr int PhotoBytes = 256 * 1024;

// `dataLast` false puts the BLOB before the short columns, whose bytes
// SQLite then finds only by walking the BLOB's chain of overflow pages.
// The first `smallRows` rows hold a thumbnail of 1 KB instead, so that the
// first rows the viewer looks at tell nothing of the large values after.
bool MakePhotoTable(const std::string& path, bool dataLast, int smallRows)
{
    const std::string columns = dataLast ? "id INTEGER PRIMARY KEY, name TEXT, taken TEXT, data BLOB"
                                         : "id INTEGER PRIMARY KEY, data BLOB, name TEXT, taken TEXT";
    return RunScript(path, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                           "CREATE TABLE photos(" + columns + ");"
                           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                               std::to_string(PhotoRows) +
                               ") INSERT INTO photos(name, taken, data) SELECT 'IMG_' || (1000 + i) || '.JPG',"
                               " date('2020-01-01', '+' || i || ' days'), randomblob(CASE WHEN i <= " +
                               std::to_string(smallRows) + " THEN 1024 ELSE " + std::to_string(PhotoBytes) +
                               " END) FROM c;");
}

// The floor: what the grid shows of each row, read as cheaply as SQLite
// allows. The short columns and the BLOB's size come from the statement,
// which reads no byte of the BLOB for length(), and its first 64 bytes from
// the incremental reader.
double BarePhotoHeads(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, id, name, taken, length(data) FROM photos", -1, &statement, nullptr);
    const auto start = Clock::now();
    size_t bytes = 0;
    sqlite3_blob* blob = nullptr;
    unsigned char head[64];
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 1; i < 5; ++i) {
            sqlite3_column_text(statement, i);
            bytes += static_cast<size_t>(sqlite3_column_bytes(statement, i));
        }
        const sqlite3_int64 rowId = sqlite3_column_int64(statement, 0);
        const int opened = blob ? sqlite3_blob_reopen(blob, rowId)
                                : sqlite3_blob_open(db, "main", "photos", "data", rowId, 0, &blob);
        if (opened == SQLITE_OK && sqlite3_blob_read(blob, head, sizeof head, 0) == SQLITE_OK)
            bytes += head[0] + 1;
    }
    const double seconds = Seconds(start);
    if (blob)
        sqlite3_blob_close(blob);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes ? seconds : -1;
}

// The open of the photo table against the floor above and against the plain
// SELECT * that reads every BLOB whole, in alternating runs.
int BenchPhotoTable(HWND lister, const std::wstring& temp, int runs, bool dataLast, int smallRows = 0)
{
    const std::wstring widePath = temp + L"tessaline-bench-photos.db";
    const std::string path = Utf8(widePath);
    DeleteFileW(widePath.c_str());
    auto start = Clock::now();
    if (!MakePhotoTable(path, dataLast, smallRows))
        return 1;
    std::printf("made %d rows x %d KB BLOBs (%s), the first %d of 1 KB, in %.2f s\n", PhotoRows, PhotoBytes / 1024,
                dataLast ? "id, name, taken, data" : "id, data, name, taken", smallRows, Seconds(start));
    std::vector<double> heads, whole, open, load;
    for (int run = 0; run < runs; ++run) {
        heads.push_back(BarePhotoHeads(path));
        whole.push_back(BareRead(path, "SELECT * FROM photos"));
        const TimedOpen timed = OpenThroughHost(lister, widePath, Watch::None);
        if (!timed.window)
            return 1;
        open.push_back(timed.open);
        ViewerInstance& viewer = *InstanceOf(timed.window);
        if (RowCount(viewer.rows) != PhotoRows)
            std::printf("the viewer loaded %zu rows\n", RowCount(viewer.rows));
        ListCloseWindow(timed.window);
        PumpMessages();
        // The load alone, on a fresh connection opened as the viewer opens
        // its own, as the bare loop's is: the open's other work (the window,
        // its catalogue) costs what a one-row file's does.
        sqlite3* db = nullptr;
        OpenReadAhead(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        const std::vector<CatalogueEntry> catalogue = ReadCatalogue(db);
        start = Clock::now();
        LoadedEntry loaded;
        ReadEntry(db, catalogue[0], loaded, {});
        load.push_back(Seconds(start));
        if (RowCount(loaded.rows) != PhotoRows || loaded.end != LoadEnd::Complete)
            std::printf("the load alone read %zu rows\n", RowCount(loaded.rows));
        loaded = LoadedEntry{};
        sqlite3_close(db);
    }
    std::printf("bare loop of what the grid shows:   %.3f s median of%s\n", Median(heads), List(heads).c_str());
    std::printf("bare SELECT * (every BLOB whole):   %.3f s median of%s\n", Median(whole), List(whole).c_str());
    std::printf("open of the photo table:            %.3f s median of%s\n", Median(open), List(open).c_str());
    std::printf("open / what the grid shows:         %.2f x (medians)\n", Median(open) / Median(heads));
    std::printf("open / SELECT *:                    %.2f x (medians)\n", Median(open) / Median(whole));
    std::printf("the load alone (ReadEntry):         %.3f s median of%s\n", Median(load), List(load).c_str());
    std::printf("load / what the grid shows:         %.2f x (medians)\n", Median(load) / Median(heads));
    DeleteFileW(widePath.c_str());
    return 0;
}

// The table as photo catalogues keep it, its BLOBs last, then with the
// BLOBs before the short columns, then BLOBs last again after 100 rows of
// thumbnails.
int BenchPhotos(const std::wstring& temp, int runs)
{
    moduleInstance = GetModuleHandleW(nullptr);
    if (!BindSqlite())
        return 1;
    HWND lister = CreateWindowExW(0, L"STATIC", L"Lister", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 700,
                                  nullptr, nullptr, moduleInstance, nullptr);
    UpdateWindow(lister);
    PumpMessages();
    const int result = BenchPhotoTable(lister, temp, runs, true) || BenchPhotoTable(lister, temp, runs, false) ||
                       BenchPhotoTable(lister, temp, runs, true, 100);
    DestroyWindow(lister);
    return result;
}

int wmain(int argc, wchar_t** argv)
{
    int rows = 500000, runs = 5;
    bool stages = false, large = false, wide = false, cyrillic = false, cut = false, opensOnly = false, photos = false,
         lockedOnly = false;
    for (int i = 1, number = 0; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"stages") == 0)
            stages = true;
        else if (std::wcscmp(argv[i], L"wide") == 0)
            wide = true;
        else if (std::wcscmp(argv[i], L"large") == 0)
            large = true;
        else if (std::wcscmp(argv[i], L"cyrillic") == 0)
            cyrillic = true;
        else if (std::wcscmp(argv[i], L"cut") == 0)
            cut = true;
        else if (std::wcscmp(argv[i], L"opens") == 0)
            opensOnly = true;
        else if (std::wcscmp(argv[i], L"photos") == 0)
            photos = true;
        else if (std::wcscmp(argv[i], L"locked") == 0)
            lockedOnly = true;
        else if (number++ == 0)
            rows = _wtoi(argv[i]);
        else
            runs = std::max(1, _wtoi(argv[i]));
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    if (photos)
        return BenchPhotos(temp, runs);
    const std::wstring widePath = std::wstring(temp) + L"tessaline-bench.db";
    const std::string path = Utf8(widePath);
    DeleteFileW(widePath.c_str());

    auto start = Clock::now();
    if (!lockedOnly) {
        if (!MakeTable(path, rows, cyrillic))
            return 1;
        std::printf("made %d rows x 8 columns in %.2f s\n", rows, Seconds(start));
    }

    moduleInstance = GetModuleHandleW(nullptr);
    if (!BindSqlite()) {
        std::fprintf(stderr, "bench: SQLite could not be bound\n");
        return 1;
    }
    HWND lister = CreateWindowExW(0, L"STATIC", L"Lister", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 700,
                                  nullptr, nullptr, moduleInstance, nullptr);
    // The file manager's window is on the screen before it asks for a
    // viewer: painting it for the first time takes memory of its own.
    UpdateWindow(lister);
    PumpMessages();
    if (lockedOnly) {
        const bool timed = TimeLockedFile(lister, temp, runs, cyrillic);
        DestroyWindow(lister);
        return timed ? 0 : 1;
    }

    // Memory first, while no earlier peak can hide the open's.
    MemoryProbe probe;
    probe.Start();
    start = Clock::now();
    HWND window = CreateViewer(lister, path, 0);
    PumpMessages();
    const double firstOpen = Seconds(start);
    probe.Stop();
    if (!window) {
        std::fprintf(stderr, "bench: the viewer declined the file\n");
        return 1;
    }
    std::printf("first open: %.3f s\n", firstOpen);
    PrintMemory(*InstanceOf(window), probe);
    ListCloseWindow(window);
    window = nullptr;
    PumpMessages();

    if (stages) {
        const Stage all[] = {Stage::Step, Stage::Type, Stage::Text, Stage::Decode, Stage::Store, Stage::StoreWatched};
        std::vector<std::vector<double>> times(std::size(all));
        for (int run = 0; run < runs; ++run) {
            for (size_t s = 0; s < std::size(all); ++s)
                times[s].push_back(TimeStage(path, all[s]));
        }
        std::printf("where a load's time goes (median of %d runs, seconds):\n", runs);
        for (size_t s = 0; s < std::size(all); ++s)
            std::printf("  %-42s %.3f  (%s )\n", StageLabel(all[s]), Median(times[s]), List(times[s]).c_str());
    }

    // Bare loop and open, alternating, so that both see the same noise. Each
    // viewer is closed before the next run but the last.
    std::vector<double> bare, bareNoMutex, bareAhead, open, ratio, firstRows, firstPaint, returned;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(BareRead(path));
        bareNoMutex.push_back(BareRead(path, BareQuery, SQLITE_OPEN_NOMUTEX));
        bareAhead.push_back(BareRead(path, BareQuery, SQLITE_OPEN_NOMUTEX, true));
        if (window) {
            ListCloseWindow(window);
            PumpMessages();
        }
        const TimedOpen timed = OpenThroughHost(lister, widePath);
        window = timed.window;
        open.push_back(timed.open);
        firstRows.push_back(timed.firstRows);
        returned.push_back(timed.returned);
        if (!window) {
            std::fprintf(stderr, "bench: the viewer declined the file\n");
            return 1;
        }
        ratio.push_back(open.back() / bare.back());
        PumpMessages();
    }
    std::printf("bare SQLite read of every column:   %.3f s median of%s\n", Median(bare), List(bare).c_str());
    std::printf("open (catalogue, load, columns):    %.3f s median of%s\n", Median(open), List(open).c_str());
    std::printf("open / bare:                        %.2f x (medians); per run%s\n", Median(open) / Median(bare),
                List(ratio).c_str());
    std::printf("bare read without SQLite's mutex:   %.3f s median of%s\n", Median(bareNoMutex),
                List(bareNoMutex).c_str());
    std::printf("open / that bare read:              %.2f x (medians)\n", Median(open) / Median(bareNoMutex));
    std::printf("that bare read reading ahead:       %.3f s median of%s\n", Median(bareAhead), List(bareAhead).c_str());
    std::printf("open / the bare read reading ahead: %.2f x (medians)\n", Median(open) / Median(bareAhead));
    std::printf("first rows (ListLoadW to the grid's first rows): %.3f s median of%s\n", Median(firstRows),
                List(firstRows).c_str());
    if (opensOnly)
        return 0;
    for (int run = 0; run < runs; ++run) {
        ListCloseWindow(window);
        PumpMessages();
        const TimedOpen timed = OpenThroughHost(lister, widePath, Watch::FirstPaint);
        window = timed.window;
        if (!window)
            return 1;
        firstPaint.push_back(timed.firstPaint);
    }
    std::printf("  and to their first paint:          %.3f s median of%s (opens timed apart)\n", Median(firstPaint),
                List(firstPaint).c_str());
    {
        ShowWindow(window, SW_HIDE);
        std::vector<double> screenful;
        for (int run = 0; run < runs; ++run)
            screenful.push_back(FloorOpen(lister, 9, rows));
        ShowWindow(window, SW_SHOWNA);
        PumpMessages();
        std::printf("the platform's floor for a screenful of them: %.3f s median of%s\n", Median(screenful),
                    List(screenful).c_str());
        std::printf("first rows painted / that floor:     %.2f x (medians)\n", Median(firstPaint) / Median(screenful));
    }
    std::printf("ListLoadW returned after:            %.3f s median of%s\n", Median(returned), List(returned).c_str());

    // A file of one row: what every step of the file cursor costs in a
    // quick-view panel, from the call to the finished viewer. Its floor holds
    // a list view of as many columns as the viewer shows: painting them is
    // most of the platform's cost. The file of two columns makes the window
    // of the floor with three; the table's own, of eight, the one with nine.
    // The big table's viewer is hidden meanwhile, as a panel shows one file.
    ShowWindow(window, SW_HIDE);
    for (const int dataColumns : {2, 8}) {
        const std::wstring smallPath = std::wstring(temp) + L"tessaline-bench-small.db";
        DeleteFileW(smallPath.c_str());
        if (!(dataColumns == 8 ? MakeTable(Utf8(smallPath), 1, cyrillic) : MakeTwoColumnTable(Utf8(smallPath), cyrillic)))
            return 1;
        std::vector<double> smallOpen, floor;
        for (int run = 0; run < runs * 4; ++run) {
            const TimedOpen timed = OpenThroughHost(lister, smallPath, Watch::None);
            if (!timed.window)
                return 1;
            smallOpen.push_back(timed.open);
            ListCloseWindow(timed.window);
            PumpMessages();
            floor.push_back(FloorOpen(lister, dataColumns + 1));
        }
        std::printf("whole open of a one-row file, %d columns: %.3f s median of%s\n", dataColumns, Median(smallOpen),
                    List(smallOpen).c_str());
        std::printf("the platform's floor for it (%d in the list): %.3f s median of%s\n", dataColumns + 1, Median(floor),
                    List(floor).c_str());
        std::printf("one-row file / floor:                %.2f x (medians)\n", Median(smallOpen) / Median(floor));
        if (dataColumns == 8)
            std::printf("first rows / one-row file:           %.2f x (medians); painted: %.2f x\n",
                        Median(firstRows) / Median(smallOpen), Median(firstPaint) / Median(smallOpen));
        DeleteFileW(smallPath.c_str());
    }
    ShowWindow(window, SW_SHOWNA);
    PumpMessages();

    if (!TimePrivateCopy(widePath, temp, runs))
        return 1;

    ViewerInstance& viewer = *InstanceOf(window);
    std::printf("rows loaded: %zu, columns: %zu\n", RowCount(viewer.rows), viewer.columnNames.size());

    // What showing rows during the load and delivering messages cost: the
    // viewer's reload of the entry against the same read with a watch that
    // does nothing, alternating.
    {
        std::vector<double> reload, idle;
        for (int run = 0; run < runs; ++run) {
            start = Clock::now();
            LoadEntry(viewer, 0);
            reload.push_back(Seconds(start));
            size_t looks = 0;
            LoadWatch watch{NeverStop, &looks};
            start = Clock::now();
            {
                LoadedEntry loaded;
                ReadEntry(viewer.readDb, viewer.catalogue[0], loaded, watch);
            }
            idle.push_back(Seconds(start));
        }
        std::printf("reload of the entry (LoadEntry):     %.3f s median of%s\n", Median(reload), List(reload).c_str());
        std::printf("the read alone, watch doing nothing: %.3f s median of%s\n", Median(idle), List(idle).c_str());
        std::printf("showing rows early and delivering messages: %.3f s (%.1f %% of the reload)\n",
                    Median(reload) - Median(idle), 100 * (Median(reload) - Median(idle)) / Median(reload));
    }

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

    // One row more than the limit: a header click reloads the table sorted
    // by the database, the viewer reading the column's keys and then the
    // rows they chose. Timed against the sort in memory of the table read
    // whole, and against the bare loop of the whole cut table in rowid order
    // (every column read as text), alternating; each click turns the
    // direction, in all of them alike. The reload shows its rows only once
    // it has them all: its first rows come at its end.
    if (cut) {
        const std::wstring cutPath = std::wstring(temp) + L"tessaline-bench-cut.db";
        DeleteFileW(cutPath.c_str());
        if (!MakeTable(Utf8(cutPath), static_cast<int>(MaxLoadedRows) + 1, cyrillic))
            return 1;
        const TimedOpen timed = OpenThroughHost(lister, cutPath);
        if (!timed.window) {
            std::fprintf(stderr, "bench: the viewer declined the file\n");
            return 1;
        }
        ViewerInstance& cutViewer = *InstanceOf(timed.window);
        std::printf("cut table: %zu rows loaded of %zu\n", RowCount(cutViewer.rows), MaxLoadedRows + 1);
        for (const auto& [column, label] : {std::pair{2, "integer"}, std::pair{4, "text"}}) {
            std::vector<double> reload, memory, bare;
            viewer.sortColumn = -1;
            for (int run = 0; run < runs; ++run) {
                const bool ascending = run % 2 == 0;
                bare.push_back(BareRead(Utf8(cutPath)));
                start = Clock::now();
                HandleColumnClick(cutViewer, column);
                PumpMessages();  // the reload runs from the viewer's own message
                reload.push_back(Seconds(start));
                start = Clock::now();
                HandleColumnClick(viewer, column);
                UpdateWindow(viewer.grid);
                memory.push_back(Seconds(start));
                if (cutViewer.sortColumn != column - 1 || cutViewer.sortAscending != ascending ||
                    cutViewer.databaseOrder.column != column - 1 || RowCount(cutViewer.rows) != MaxLoadedRows)
                    std::printf("  (the reload did not sort by the database)\n");
                std::printf("  run %d by the %s column: reload %.3f s, in memory %.3f s, bare loop %.3f s\n", run + 1,
                            label, reload.back(), memory.back(), bare.back());
                std::fflush(stdout);
            }
            std::printf("sort of the cut table by the %s column, by the database (reload): %.3f s median\n", label,
                        Median(reload));
            std::printf("  in memory, the table read whole:    %.3f s median\n", Median(memory));
            std::printf("  bare loop of the table, rowid order: %.3f s median\n", Median(bare));
            std::printf("  reload / in memory: %.2f x, reload / bare loop: %.2f x (medians; its first rows come at "
                        "its end)\n",
                        Median(reload) / Median(memory), Median(reload) / Median(bare));
        }
        ListCloseWindow(timed.window);
        PumpMessages();
        DeleteFileW(cutPath.c_str());
    }

    const double openMedian = Median(open);  // the find and the copy beside it
    // The host's find for a text that no row holds: one pass over every row,
    // each joined and lowered anew.
    std::wstring needle = L"no row holds this text";
    for (const auto& [flags, label] : {std::pair{1, "find matching no row, without case:"},
                                       std::pair{3, "find matching no row, with case:"}}) {
        start = Clock::now();
        const int result = ListSearchTextW(window, needle.data(), flags);
        const double find = Seconds(start);
        std::printf("%-36s %.3f s  (%.2f x open)%s\n", label, find, find / openMedian, result == 0 ? " FOUND?" : "");
    }

    // The filter box, as the user's pause in typing applies it: a text no
    // row holds, and texts held by about a fifth and by most of the rows
    // (every BLOB's hex has a "c" in four rows of five), each beside the
    // find that misses (without case, as the filter compares). A single
    // pass takes a tenth of a second, which a busy machine easily doubles:
    // the find and each filter take turns five times, and each filter is
    // put beside the find of its own turn; the median of those ratios is
    // the figure.
    const wchar_t* const filterTexts[] = {L"no row holds this text", L"w 1", L"c"};
    constexpr size_t FilterRounds = 5;
    std::vector<double> finds, filters[std::size(filterTexts)], paints[std::size(filterTexts)],
        counts[std::size(filterTexts)];
    size_t kept[std::size(filterTexts)] = {};
    for (size_t round = 0; round < FilterRounds; ++round) {
        std::wstring text = needle;
        start = Clock::now();
        ListSearchTextW(window, text.data(), 1);
        finds.push_back(Seconds(start));
        for (size_t i = 0; i < std::size(filterTexts); ++i) {
            SetWindowTextW(viewer.filterBox, filterTexts[i]);
            start = Clock::now();
            ApplyTypedFilter(viewer);
            filters[i].push_back(Seconds(start));
            start = Clock::now();
            UpdateWindow(viewer.grid);
            paints[i].push_back(Seconds(start));
            kept[i] = viewer.order.size();
            // The list view's own part of the filter: telling it the count
            // of rows, timed again with the same count.
            start = Clock::now();
            SendMessageW(viewer.grid, LVM_SETITEMCOUNT, viewer.order.size(), LVSICF_NOSCROLL);
            counts[i].push_back(Seconds(start));
            SetWindowTextW(viewer.filterBox, L"");
            ApplyTypedFilter(viewer);
        }
    }
    std::printf("find that misses, beside the filters: %.3f s median of%s\n", Median(finds), List(finds).c_str());
    for (size_t i = 0; i < std::size(filterTexts); ++i)
        std::printf("filter \"%ls\": %.3f s median of%s  (%.2f x the find that misses, median of each turn's; limit 1.2), then %.3f s to paint, "
                    "%zu of %zu rows; the list view's count of rows takes %.3f s of it\n",
                    filterTexts[i], Median(filters[i]), List(filters[i]).c_str(), Median(Ratios(filters[i], finds)),
                    Median(paints[i]), kept[i], RowCount(viewer.rows), Median(counts[i]));

    // Ctrl+A and Ctrl+C on every row, as the host's commands.
    setClipboardData = TimedSetClipboardData;
    start = Clock::now();
    ListSendCommand(window, 3, 0);
    const double selectAll = Seconds(start);
    start = Clock::now();
    ListSendCommand(window, 1, 0);
    const double copy = Seconds(start);
    const double handOver = clipboardSeconds;
    // A large copy is only offered; a program pasting it asks for the text,
    // and the system then takes the block over.
    clipboardSeconds = 0;
    size_t copied = 0;
    start = Clock::now();
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
            copied = GlobalSize(data);
        CloseClipboard();
    }
    const double paste = Seconds(start);
    const double pasteHandOver = clipboardSeconds;
    std::printf("select all rows:                     %.3f s\n", selectAll);
    std::printf("copy all rows:                       %.3f s  (%.2f x open), %.1f MB on the clipboard\n", copy,
                copy / openMedian, copied / 1e6);
    std::printf("  of it SetClipboardData:            %.3f s  (%.2f x open)\n", handOver, handOver / openMedian);
    std::printf("first paste of it (hand-over):       %.3f s, %.3f s of it SetClipboardData\n", paste,
                pasteHandOver);
    std::printf("select all and copy:                 %.3f s  (%.2f x open)\n", selectAll + copy,
                (selectAll + copy) / openMedian);
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }

    // What drops a selection of every row: a find that selects the row it
    // finds, and a sort.
    std::wstring lastRow = CellString(viewer.rows, RowCount(viewer.rows) - 1, 0);
    start = Clock::now();
    ListSearchTextW(window, lastRow.data(), 3);
    UpdateWindow(viewer.grid);
    const double findDropping = Seconds(start);
    ListSendCommand(window, 3, 0);
    start = Clock::now();
    HandleColumnClick(viewer, 1);
    UpdateWindow(viewer.grid);
    const double sortDropping = Seconds(start);
    std::printf("with every row selected, a find:     %.3f s, a sort: %.3f s\n", findDropping, sortDropping);

    start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        SendMessageW(viewer.grid, LVM_ENSUREVISIBLE, static_cast<WPARAM>((i * 24989) % RowCount(viewer.rows)), FALSE);
        UpdateWindow(viewer.grid);
    }
    std::printf("20 jumps with repaint:               %.3f s\n", Seconds(start));
    PumpMessages();

    // The user's own keys and clicks over many rows: Home (dropping the
    // select-all above), Shift+End from the first row to the last, then a
    // plain click that drops them all again.
    SendMessageW(viewer.grid, WM_KEYDOWN, VK_HOME, 1);
    BYTE keys[256], shifted[256];
    GetKeyboardState(keys);
    std::copy(std::begin(keys), std::end(keys), shifted);
    shifted[VK_SHIFT] = shifted[VK_LSHIFT] = 0x80;
    SetKeyboardState(shifted);
    start = Clock::now();
    SendMessageW(viewer.grid, WM_KEYDOWN, VK_END, 1);
    UpdateWindow(viewer.grid);
    const double shiftEnd = Seconds(start);
    SetKeyboardState(keys);
    const auto rangeSelected = SendMessageW(viewer.grid, LVM_GETSELECTEDCOUNT, 0, 0);
    RECT row{LVIR_BOUNDS};
    const auto top = SendMessageW(viewer.grid, LVM_GETTOPINDEX, 0, 0);
    SendMessageW(viewer.grid, LVM_GETITEMRECT, static_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&row));
    const LPARAM point = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    start = Clock::now();
    PostMessageW(viewer.grid, WM_LBUTTONUP, 0, point);  // the press waits for the release
    SendMessageW(viewer.grid, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PumpMessages();
    UpdateWindow(viewer.grid);
    const double click = Seconds(start);
    std::printf("Shift+End from the first row:        %.3f s, %lld rows selected\n", shiftEnd,
                static_cast<long long>(rangeSelected));
    std::printf("a click dropping them:               %.3f s, %lld left selected\n", click,
                static_cast<long long>(SendMessageW(viewer.grid, LVM_GETSELECTEDCOUNT, 0, 0)));
    PumpMessages();

    ListCloseWindow(window);
    PumpMessages();
    DeleteFileW(widePath.c_str());

    // Ten times the rows: the row limit caps the load, never the first rows.
    if (large) {
        const std::wstring largePath = std::wstring(temp) + L"tessaline-bench-large.db";
        DeleteFileW(largePath.c_str());
        start = Clock::now();
        if (!MakeTable(Utf8(largePath), rows * 10, cyrillic))
            return 1;
        std::printf("made %d rows x 8 columns in %.2f s\n", rows * 10, Seconds(start));
        std::vector<double> largeOpen, largeFirst;
        for (int run = 0; run < runs; ++run) {
            const TimedOpen timed = OpenThroughHost(lister, largePath);
            if (!timed.window) {
                std::fprintf(stderr, "bench: the viewer declined the file\n");
                return 1;
            }
            largeOpen.push_back(timed.open);
            largeFirst.push_back(timed.firstRows);
            if (run == 0)
                std::printf("rows loaded: %zu\n", RowCount(InstanceOf(timed.window)->rows));
            ListCloseWindow(timed.window);
            PumpMessages();
        }
        std::printf("open of %d rows:                  %.3f s median of%s\n", rows * 10, Median(largeOpen),
                    List(largeOpen).c_str());
        std::printf("first rows of %d rows:            %.3f s median of%s\n", rows * 10, Median(largeFirst),
                    List(largeFirst).c_str());
        DeleteFileW(largePath.c_str());
    }

    // The widest table: each step as the user meets it, painted.
    if (wide) {
        const std::wstring wideFile = std::wstring(temp) + L"tessaline-bench-wide.db";
        DeleteFileW(wideFile.c_str());
        if (!MakeWideTable(Utf8(wideFile)))
            return 1;
        const TimedOpen timed = OpenThroughHost(lister, wideFile);
        if (!timed.window) {
            std::fprintf(stderr, "bench: the viewer declined the file\n");
            return 1;
        }
        ViewerInstance& wideViewer = *InstanceOf(timed.window);
        const auto entryOf = [&](const wchar_t* label) {
            for (size_t i = 0; i < wideViewer.catalogue.size(); ++i) {
                if (wideViewer.catalogue[i].label == label)
                    return static_cast<int>(i);
            }
            return -1;
        };
        const int narrowEntry = entryOf(L"[table] narrow"), wideEntry = entryOf(L"[table] wide");
        const auto timedStep = [&](auto&& step) {
            const auto stepStart = Clock::now();
            step();
            UpdateWindow(wideViewer.grid);
            return Seconds(stepStart);
        };
        HWND header = reinterpret_cast<HWND>(SendMessageW(wideViewer.grid, LVM_GETHEADER, 0, 0));
        std::vector<double> choose, again, clicks, away;
        LRESULT headerItems = 0;
        size_t wideRows = 0;
        for (int run = 0; run < runs; ++run) {
            LoadEntry(wideViewer, narrowEntry);
            choose.push_back(timedStep([&] { LoadEntry(wideViewer, wideEntry); }));
            again.push_back(timedStep([&] { LoadEntry(wideViewer, wideEntry); }));
            headerItems = SendMessageW(header, HDM_GETITEMCOUNT, 0, 0);
            wideRows = RowCount(wideViewer.rows);
            // A new column, the same one again, the last, one far from both,
            // and back to load order.
            for (int column : {1, 1, WideColumns, WideColumns / 2, 0})
                clicks.push_back(timedStep([&] { HandleColumnClick(wideViewer, column); }));
            away.push_back(timedStep([&] { LoadEntry(wideViewer, narrowEntry); }));
            PumpMessages();
        }
        std::printf("wide table: %zu rows, %lld header items\n", wideRows, static_cast<long long>(headerItems));
        std::printf("choose the %d-column table:        %.3f s median of%s\n", WideColumns, Median(choose),
                    List(choose).c_str());
        std::printf("choose it again:                     %.3f s median of%s\n", Median(again), List(again).c_str());
        std::printf("a header click on it:                %.3f s median, %.3f s slowest of %zu\n", Median(clicks),
                    *std::max_element(clicks.begin(), clicks.end()), clicks.size());
        std::printf("choose a narrow table after it:      %.3f s median of%s\n", Median(away), List(away).c_str());
        ListCloseWindow(timed.window);
        PumpMessages();
        DeleteFileW(wideFile.c_str());
    }

    DestroyWindow(lister);
    return 0;
}

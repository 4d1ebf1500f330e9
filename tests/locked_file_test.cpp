// A database that another program holds (an exclusive lock and an open write
// transaction, or a hot journal it left behind) is shown from a private copy,
// as it stands on disk: committed rows only, read-only, and the original and
// its journal or WAL are never touched. The other program is a connection of
// this test's own engine, which locks the file as any program on the machine
// would.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>
#include <aclapi.h>
#include <commctrl.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/private_copy.h"
#include "db/sqlite_api.h"
#include "db/text.h"
#include "editor/cell_dialog.h"
#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "ui/entry_load.h"
#include "viewer/instance.h"

namespace {

// Another program's connection to the file.
struct Owner {
    sqlite3* db = nullptr;
    Owner(const std::wstring& path, const std::string& sql)
    {
        EXPECT_EQ(sqlite3_open(Narrow(path).c_str(), &db), SQLITE_OK);
        Exec(sql);
    }
    ~Owner() { sqlite3_close(db); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    int Exec(const std::string& sql)
    {
        char* error = nullptr;
        const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << "\n" << sql;
        sqlite3_free(error);
        return result;
    }
};

// Holds the file as a running program does: exclusive locking mode and a
// write transaction that stays open.
constexpr char HoldExclusively[] = "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;";

// A writer's transaction that changes a committed row and then enough other
// pages to spill from a cache of ten pages: in rollback mode the changed
// pages are written over the file's own (their old content goes to the
// journal first), in WAL mode they become frames without a commit.
constexpr char SpillUncommitted[] =
    "PRAGMA cache_size=10; BEGIN;"
    "UPDATE t SET v = 'changed' WHERE id = 1;"
    "UPDATE zpad SET x = upper(x);";

constexpr char Committed[] =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
    "INSERT INTO t(v) VALUES ('one'), ('two'), ('three');"
    "CREATE VIEW later AS SELECT v FROM t WHERE id > 1;";

// ... with pages for a writer to change (the table comes after t).
const std::string CommittedWithPad = std::string(Committed) +
                                     "CREATE TABLE zpad(x);"
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                                     " INSERT INTO zpad SELECT printf('%d %.1000c', i, 'p') FROM n;";

std::wstring TempFolder()
{
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return std::wstring(path, length);
}

// The private folders this program's viewers made under the temporary
// folder, which other programs share: their names begin with its process id.
std::vector<std::wstring> CopyFolders()
{
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW found;
    const std::wstring own = L"tessaline-copy-" + std::to_wstring(GetCurrentProcessId()) + L"-*";
    HANDLE search = FindFirstFileW((TempFolder() + own).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return folders;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return folders;
}

bool FolderExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> Column(HWND grid, int subItem)
{
    std::vector<std::wstring> texts;
    for (int item = 0; item < ItemCount(grid); ++item)
        texts.push_back(ItemText(grid, item, subItem));
    return texts;
}

std::wstring LocalClock()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t text[16];
    swprintf(text, 16, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return text;
}

// What the status line says of the copy: its check found no fault, or one
// (or the file changed under the copy), runs now, or was stopped.
enum class Note { None, Sound, MayBeInconsistent, Checking, NotChecked, Malformed };

const std::wstring NoteHead = L"  |  locked by another program: a copy made at ";
const std::wstring ChangingTail = L" while the file was changing; it may be inconsistent";
const std::wstring CheckingTail = L", checking the copy (Esc stops)";
const std::wstring NotCheckedTail = L" (not checked)";

// The note, and the time it names.
Note NoteOf(const std::wstring& status, std::wstring* time = nullptr)
{
    const size_t at = status.rfind(NoteHead);
    if (at == std::wstring::npos)
        return Note::None;
    const std::wstring clock = status.substr(at + NoteHead.size(), 8);
    const std::wstring rest = status.substr(at + NoteHead.size() + clock.size());
    for (size_t i = 0; i < clock.size(); ++i) {
        if (i == 2 || i == 5 ? clock[i] != L':' : !iswdigit(clock[i]))
            return Note::Malformed;
    }
    if (clock.size() != 8)
        return Note::Malformed;
    if (time)
        *time = clock;
    if (rest.empty())
        return Note::Sound;
    return rest == ChangingTail     ? Note::MayBeInconsistent
           : rest == CheckingTail   ? Note::Checking
           : rest == NotCheckedTail ? Note::NotChecked
                                    : Note::Malformed;
}

// A viewer made through ListLoadW whose posted load has not run yet, so that
// a helper can be set up to act during the copy.
struct PostedViewer {
    ListerWindow lister;
    HWND window = nullptr;
    explicit PostedViewer(const std::wstring& path)
    {
        std::wstring copy = path;
        window = LoadPlugin().ListLoadW(lister.hwnd, copy.data(), 0);
        EXPECT_NE(window, nullptr);
    }
    ~PostedViewer()
    {
        if (window && IsWindow(window))
            LoadPlugin().ListCloseWindow(window);
        PumpMessages();
    }
    PostedViewer(const PostedViewer&) = delete;
    PostedViewer& operator=(const PostedViewer&) = delete;
    ViewerInstance& viewer() const { return *InstanceOf(window); }
};

// The status line's text, read without a message to its thread: the helper
// sees it while the viewer's thread is busy copying.
std::wstring StatusSeenFromAnotherThread(HWND statusLine)
{
    wchar_t text[512] = {};
    InternalGetWindowText(statusLine, text, 512);
    return text;
}

// Waits on a helper thread until the status line shows the copy's progress,
// then acts; remembers the progress text.
struct DuringCopy : WhenStatusShows {
    DuringCopy(HWND statusLine, std::function<void()> action)
        : WhenStatusShows(statusLine, L"Copying the locked file... ", std::move(action), StatusSeenFromAnotherThread)
    {
    }
};

// "Copying the locked file... N MB (Esc stops)" with N a plain number.
bool IsCopyProgress(const std::wstring& text)
{
    const std::wstring head = L"Copying the locked file... ", tail = L" MB (Esc stops)";
    if (text.size() <= head.size() + tail.size() || text.rfind(head, 0) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::wstring number = text.substr(head.size(), text.size() - head.size() - tail.size());
    return number.find_first_not_of(L"0123456789") == std::wstring::npos;
}

// ---- a file held by a running program ------------------------------------------

struct HeldCase {
    const char* name;
    std::string made;        // the database as its program made it
    const char* owner;       // what the program then does and keeps open
    const wchar_t* sidecar;  // the file beside the database that must stay untouched
    std::vector<std::wstring> rows;  // committed, as the copy must show them
    const char* onlyInSidecar;       // committed text not yet in the database file
};

TEST(LockedFile, AFileHeldByAnotherProgramIsShownFromAPrivateCopyAndLeftUntouched)
{
    const HeldCase cases[] = {
        {"rollback journal", CommittedWithPad, "PRAGMA locking_mode=EXCLUSIVE;", L"-journal",
         {L"one", L"two", L"three"}, nullptr},
        {"WAL", CommittedWithPad, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "INSERT INTO t(v) VALUES ('four'), ('five');",
         L"-wal", {L"one", L"two", L"three", L"four", L"five"}, "five"},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring path = dir.File(L"held.db");
        MakeDatabase(path, c.made);
        Owner owner(path, c.owner);
        owner.Exec(SpillUncommitted);
        const std::string database = ReadBytes(path), sidecar = ReadBytes(path + c.sidecar);
        ASSERT_FALSE(sidecar.empty()) << "the writer left nothing beside the file";
        if (c.onlyInSidecar) {
            ASSERT_EQ(database.find(c.onlyInSidecar), std::string::npos);
            ASSERT_NE(sidecar.find(c.onlyInSidecar), std::string::npos);
        }
        ASSERT_NE((c.onlyInSidecar ? sidecar : database).find("changed"), std::string::npos)
            << "the uncommitted change is not on disk";

        const std::wstring before = LocalClock();
        std::wstring folder;
        {
            OpenViewer open(path);
            ViewerInstance& viewer = open.viewer();
            const std::wstring after = LocalClock();
            EXPECT_EQ(ComboItems(viewer.tableCombo),
                      (std::vector<std::wstring>{L"[table] t", L"[table] zpad", L"[view] later",
                                                 L"[schema] sqlite_master", L"SQL query..."}));
            EXPECT_EQ(Column(viewer.grid, 2), c.rows);
            std::wstring status = WindowText(viewer.statusLine), made;
            EXPECT_EQ(status.rfind(std::to_wstring(c.rows.size()) + L" rows, 2 columns  |  SQLite ", 0), 0u)
                << Narrow(status);
            EXPECT_EQ(NoteOf(status, &made), Note::Sound) << Narrow(status);
            if (before <= after) {
                EXPECT_LE(before, made);
                EXPECT_LE(made, after);
            }

            // Every entry says so.
            ChooseTableListItem(open.window, viewer.tableCombo, 2);
            EXPECT_EQ(Column(viewer.grid, 1), std::vector<std::wstring>(c.rows.begin() + 1, c.rows.end()));
            EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::Sound);

            // A cell is only viewed: the menu says so, and the dialog is read-only.
            ChooseTableListItem(open.window, viewer.tableCombo, 0);
            ClickCell(viewer.grid, 0, 2);
            DialogScript script;
            script.owner = open.lister.hwnd;
            script.button = IDCANCEL;
            DialogDriver dialog(script);
            MenuDriver menu(3);
            SendMessageW(viewer.grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(viewer.grid), -1);
            PumpMessages();
            const MenuReport seen = menu.Finish();
            const DialogReport shown = dialog.Finish();
            ASSERT_TRUE(seen.found);
            ASSERT_GE(seen.items.size(), 3u);
            EXPECT_EQ(seen.items[2].text, L"View cell...\tF2");
            ASSERT_TRUE(shown.found);
            EXPECT_EQ(shown.title, L"v (read-only)");
            EXPECT_EQ(shown.ControlText(CellEditId), L"one");
            const DialogControl* ok = shown.Control(IDOK);
            ASSERT_NE(ok, nullptr);
            EXPECT_FALSE(ok->enabled);

            folder = viewer.copy.folder;
            EXPECT_TRUE(FolderExists(folder));
        }
        PumpMessages();
        EXPECT_FALSE(FolderExists(folder)) << "the copy outlived the viewer";
        EXPECT_TRUE(ReadBytes(path) == database) << "the database file changed";
        EXPECT_TRUE(ReadBytes(path + c.sidecar) == sidecar) << "the file beside it changed";
        // Its program goes on as if nobody had looked.
        EXPECT_EQ(owner.Exec("COMMIT;"), SQLITE_OK);
    }
}

// A writer that stopped in the middle of a transaction, its changes partly
// in the file, leaves a hot journal; a read-only connection may not roll it
// back. The copy is rolled back, the original stays as it was left.
TEST(LockedFile, AHotJournalIsRolledBackInTheCopyOnly)
{
    TempDir dir;
    const std::wstring written = dir.File(L"written.db"), left = dir.File(L"left.db");
    MakeDatabase(written, CommittedWithPad);
    {
        // The file and its journal as they stand mid-transaction, taken as
        // a power cut would leave them.
        Owner writer(written, SpillUncommitted);
        WriteBytes(left, ReadBytes(written));
        WriteBytes(left + L"-journal", ReadBytes(written + L"-journal"));
        writer.Exec("ROLLBACK;");
    }
    const std::string database = ReadBytes(left), journal = ReadBytes(left + L"-journal");
    ASSERT_FALSE(journal.empty());
    ASSERT_NE(database.find("changed"), std::string::npos) << "the change did not reach the file";

    std::wstring folder;
    {
        OpenViewer open(left);
        ViewerInstance& viewer = open.viewer();
        EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
        EXPECT_NE(NoteOf(WindowText(viewer.statusLine)), Note::None) << Narrow(WindowText(viewer.statusLine));
        folder = viewer.copy.folder;
    }
    PumpMessages();
    EXPECT_FALSE(FolderExists(folder));
    EXPECT_TRUE(ReadBytes(left) == database);
    EXPECT_TRUE(ReadBytes(left + L"-journal") == journal);
}

// A copy that quick_check finds faults in is shown, but never as sound.
TEST(LockedFile, ACopyWithFaultsIsShownAsPossiblyInconsistent)
{
    TempDir dir;
    const std::wstring path = dir.File(L"faulty.db");
    MakeDatabase(path, std::string(Committed) + "CREATE TABLE zbroken(x); INSERT INTO zbroken VALUES (1);");
    int root = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Narrow(path).c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'zbroken'", -1, &statement,
                                     nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        root = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    // The table's only page gets a page type no b-tree page has.
    std::string bytes = ReadBytes(path);
    ASSERT_GT(root, 1);
    bytes[static_cast<size_t>(root - 1) * 4096] = 0x01;
    WriteBytes(path, bytes);

    Owner owner(path, HoldExclusively);
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::MayBeInconsistent) << Narrow(WindowText(viewer.statusLine));
}

// The owner commits again and again while the copy is made. Whatever the copy
// caught, it is either sound (quick_check finds nothing, and the two tables
// every commit writes to agree) or said to be possibly inconsistent.
TEST(LockedFile, AFileWrittenWhileItIsCopiedIsSoundOrSaidToBePossiblyInconsistent)
{
    TempDir dir;
    const std::wstring path = dir.File(L"busy.db");
    MakeDatabase(path,
                 "CREATE TABLE a(n); CREATE TABLE b(n); CREATE TABLE pad(x);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
                 " INSERT INTO pad SELECT randomblob(2000) FROM n;");
    std::atomic<bool> writing{true};
    std::atomic<int> commits{0};
    HelperThread writer([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open(Narrow(path).c_str(), &db) != SQLITE_OK)
            return;
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE;", nullptr, nullptr, nullptr);
        for (int n = 1; writing; ++n) {
            const std::string sql = "BEGIN; INSERT INTO a VALUES (" + std::to_string(n) + "); INSERT INTO b VALUES (" +
                                    std::to_string(n) + "); UPDATE pad SET x = randomblob(2000) WHERE rowid = " +
                                    std::to_string(n % 4000 + 1) + "; COMMIT;";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
                ++commits;
        }
        sqlite3_close(db);
    });
    for (const ULONGLONG deadline = GetTickCount64() + 10000; commits < 5 && GetTickCount64() < deadline;)
        Sleep(1);
    if (commits < 5) {
        writing = false;
        FAIL() << "the writer did not get going";
    }

    {
        OpenViewer open(path);
        ViewerInstance& viewer = open.viewer();
        EXPECT_EQ(ComboItems(viewer.tableCombo),
                  (std::vector<std::wstring>{L"[table] a", L"[table] b", L"[table] pad", L"[schema] sqlite_master",
                                             L"SQL query..."}));
        const int inA = ItemCount(viewer.grid);
        const Note note = NoteOf(WindowText(viewer.statusLine));
        ChooseTableListItem(open.window, viewer.tableCombo, 1);
        const int inB = ItemCount(viewer.grid);
        writing = false;
        writer.Join();

        ASSERT_TRUE(note == Note::Sound || note == Note::MayBeInconsistent) << Narrow(WindowText(viewer.statusLine));
        if (note == Note::Sound) {
            EXPECT_EQ(inA, inB) << "a copy shown as sound holds half a commit";
            sqlite3* copy = nullptr;
            ASSERT_EQ(sqlite3_open_v2(viewer.copy.path.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* check = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(copy, "PRAGMA quick_check", -1, &check, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
            sqlite3_finalize(check);
            sqlite3_close(copy);
        }
        std::printf("copy while writing: %s, %d and %d rows\n", note == Note::Sound ? "sound" : "marked", inA, inB);
    }
    EXPECT_TRUE(CopyFolders().empty());
}

// A lock held only for a moment is waited out: the file itself is read.
TEST(LockedFile, ALockHeldForAMomentIsWaitedOut)
{
    TempDir dir;
    const std::wstring path = dir.File(L"moment.db");
    MakeDatabase(path, Committed);
    auto* owner = new Owner(path, HoldExclusively);
    HANDLE loading = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HelperThread release([&] {
        WaitForSingleObject(loading, 10000);
        Sleep(40);
        delete owner;
    });
    ListerWindow lister;
    std::wstring copy = path;
    SetEvent(loading);
    HWND window = LoadPlugin().ListLoadW(lister.hwnd, copy.data(), 0);
    release.Join();
    CloseHandle(loading);
    ASSERT_NE(window, nullptr);
    PumpMessages();
    ViewerInstance& viewer = *InstanceOf(window);
    EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::None);
    EXPECT_FALSE(viewer.copy.Exists());
    LoadPlugin().ListCloseWindow(window);
}

// ---- a file larger than 1 GiB: SQLite's lock bytes are inside it -------------------

constexpr uint64_t LockBytes = 0x40000000;

void WriteAt(HANDLE file, uint64_t offset, const std::string& bytes)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string ReadAt(const std::wstring& path, uint64_t offset, size_t count)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes(count, '\0');
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(count), &got, &at);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

// A small database in a file grown past the lock bytes (SQLite goes by the
// page count in its header and ignores the rest), with marks just before,
// on and just after the lock bytes.
const std::string BeforeMark = "before the lock bytes", AfterMark = "after the lock bytes";
constexpr uint64_t HugeSize = LockBytes + 0x10000;

void MakeHugeDatabase(const std::wstring& path)
{
    MakeDatabase(path, Committed);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WriteAt(file, LockBytes - BeforeMark.size(), BeforeMark);
    WriteAt(file, LockBytes, std::string(0x200, 'L'));
    WriteAt(file, LockBytes + 0x200, AfterMark);
    LARGE_INTEGER end;
    end.QuadPart = HugeSize;
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
}

// ... held by its program, whose exclusive lock now lies on bytes inside the
// file: on Windows any read that touches them fails.
struct HeldHugeFile {
    TempDir dir;
    std::wstring path = dir.File(L"huge.db");
    std::unique_ptr<Owner> owner;
    HeldHugeFile()
    {
        MakeHugeDatabase(path);
        owner = std::make_unique<Owner>(path, HoldExclusively);
    }
};

TEST(LockedFile, TheLockBytesOfAFileLargerThanAGigabyteAreCopiedAsZeros)
{
    HeldHugeFile held;
    OpenViewer open(held.path);
    ViewerInstance& viewer = open.viewer();
    EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::Sound) << Narrow(WindowText(viewer.statusLine));
    const std::wstring copy = Utf8ToWide(viewer.copy.path.c_str(), -1);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, HugeSize);
    EXPECT_EQ(ReadAt(copy, LockBytes - BeforeMark.size(), BeforeMark.size()), BeforeMark);
    EXPECT_EQ(ReadAt(copy, LockBytes, 0x200), std::string(0x200, '\0'));
    EXPECT_EQ(ReadAt(copy, LockBytes + 0x200, AfterMark.size()), AfterMark);
}

// Esc during a copy stops it: the viewer stays on the schema entry of its
// file and says why, and no copy is left. The copy is made to take longer
// than half a second by a host that is slow to paint, so that its progress
// shows first.
TEST(LockedFile, EscStopsTheCopyAndLeavesTheSchemaEntry)
{
    HeldHugeFile held;
    PostedViewer posted(held.path);
    ViewerInstance& viewer = posted.viewer();
    PostMessageW(posted.lister.hwnd, ListerBusyMessage, 600, 0);
    DuringCopy during(viewer.statusLine, [&] { PostMessageW(viewer.grid, WM_KEYDOWN, VK_ESCAPE, 0x00010001); });
    PumpMessages();
    during.helper.Join();

    ASSERT_TRUE(during.acted) << "no progress was shown";
    EXPECT_PRED1(IsCopyProgress, during.progress);
    EXPECT_EQ(ComboItems(viewer.tableCombo), (std::vector<std::wstring>{L"[schema] sqlite_master", L"SQL query..."}));
    EXPECT_EQ(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(ItemCount(viewer.grid), 0);
    EXPECT_EQ(WindowText(viewer.statusLine), L"Error: database is locked (copy stopped)");
    EXPECT_TRUE(posted.lister.postedKeys.empty()) << "the Esc also reached the host";
    EXPECT_FALSE(viewer.copy.Exists());
    EXPECT_TRUE(CopyFolders().empty());
    EXPECT_TRUE(MayRunCommand(viewer));
}

// The host closes the viewer while the copy runs: the copy stops and is
// deleted, and the viewer goes.
TEST(LockedFile, AViewerClosedDuringTheCopyLeavesNoCopy)
{
    HeldHugeFile held;
    PostedViewer posted(held.path);
    ViewerInstance& viewer = posted.viewer();
    ThreadActor closer([&] { LoadPlugin().ListCloseWindow(posted.window); });
    PostMessageW(posted.lister.hwnd, ListerBusyMessage, 600, 0);
    std::atomic<bool> closed{false};
    DuringCopy during(viewer.statusLine, [&] { closed = closer.Send(); });
    PumpMessages();
    during.helper.Join();
    PumpMessages();

    ASSERT_TRUE(during.acted) << "no progress was shown";
    EXPECT_TRUE(closed);
    EXPECT_FALSE(IsWindow(posted.window));
    EXPECT_TRUE(CopyFolders().empty());
    EXPECT_TRUE(posted.lister.postedKeys.empty());
}

// ---- the temporary folder ------------------------------------------------------

uint64_t SizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << Narrow(path);
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Without room for it the file is not copied. The viewer was opened before
// the owner took the file; its entry is then loaded by this program's own
// copy of the viewer's code, whose free space the test sets.
TEST(LockedFile, AFileTooLargeForTheTemporaryFolderIsNotCopied)
{
    TempDir dir;
    const std::wstring path = dir.File(L"large.db");
    // Rows of 2000 bytes, two to a page of 4096: some 3.4 MiB, which the
    // status gives as the whole megabytes that hold it, 4.
    MakeDatabase(path, "PRAGMA page_size=4096;" + std::string(Committed) +
                           "CREATE TABLE pad(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE"
                           " i < 1750) INSERT INTO pad SELECT randomblob(2000) FROM n;");
    const uint64_t size = SizeOf(path);
    ASSERT_GT(size, 3 * (1ULL << 20) + (1ULL << 18)) << size;
    ASSERT_LT(size, 4 * (1ULL << 20) - (1ULL << 18)) << size;
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ASSERT_TRUE(BindSqlite());
    Owner owner(path, HoldExclusively);

    privateCopySpace = {size - 1, 1ULL << 40};
    const bool kept = LoadEntry(viewer, 1);
    privateCopySpace = {};
    ASSERT_TRUE(kept);
    EXPECT_EQ(WindowText(viewer.statusLine), L"Error: database is locked (too large to copy: 4 MB)");
    EXPECT_EQ(ItemCount(viewer.grid), 0);
    EXPECT_TRUE(CopyFolders().empty());

    // With room again, choosing the entry copies the file.
    ASSERT_TRUE(LoadEntry(viewer, 1));
    EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::Sound);
}


// A copy leaves the temporary volume the lesser of 1 GiB and a tenth of its
// size free, with the journal or WAL counted twice: recovering the copy may
// write as much again. Just enough room copies the file; a byte less does not.
TEST(LockedFile, ACopyLeavesTheTemporaryVolumeRoomToSpare)
{
    constexpr uint64_t GiB = 1ULL << 30;
    struct Case {
        const char* name;
        const char* owner;  // what the program holding the file set up first
        const wchar_t* sidecar;
        uint64_t volumeBytes;
        uint64_t keptFree;
    };
    const Case cases[] = {
        {"a journal, a large volume: 1 GiB kept", "PRAGMA locking_mode=EXCLUSIVE;", L"-journal", 500 * GiB, GiB},
        {"a WAL, a volume of 4 GiB: a tenth kept",
         "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", L"-wal", 4 * GiB,
         4 * GiB / 10},
    };
    ASSERT_TRUE(BindSqlite());
    for (const Case& c : cases) {
        for (const uint64_t shortBy : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (shortBy ? ", a byte short" : ", just enough"));
            TempDir dir;
            const std::wstring path = dir.File(L"held.db");
            MakeDatabase(path, CommittedWithPad);
            // Opened before the owner takes the file; the entry is then
            // loaded by this program's own copy of the viewer's code.
            OpenViewer open(path);
            ViewerInstance& viewer = open.viewer();
            Owner owner(path, c.owner);
            owner.Exec(SpillUncommitted);
            const uint64_t database = SizeOf(path), sidecar = SizeOf(path + c.sidecar);
            ASSERT_GT(sidecar, 0u);

            privateCopySpace = {database + 2 * sidecar + c.keptFree - shortBy, c.volumeBytes};
            const bool kept = LoadEntry(viewer, 0);
            privateCopySpace = {};
            ASSERT_TRUE(kept);
            const std::wstring status = WindowText(viewer.statusLine);
            if (shortBy) {
                const uint64_t megabytes = (database + sidecar + (1 << 20) - 1) >> 20;
                EXPECT_EQ(status, L"Error: database is locked (too large to copy: " + std::to_wstring(megabytes) +
                                      L" MB)");
                EXPECT_FALSE(viewer.copy.Exists());
            } else {
                EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
                EXPECT_NE(NoteOf(status), Note::None) << Narrow(status);
            }
        }
    }
    EXPECT_TRUE(CopyFolders().empty());
}

void SetFolderAge(const std::wstring& folder, ULONGLONG hours)
{
    HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= hours * 60 * 60 * 10'000'000ULL;
    const FILETIME then{time.LowPart, time.HighPart};
    EXPECT_TRUE(SetFileTime(handle, &then, &then, &then));
    CloseHandle(handle);
}

// A private folder's name as the viewer gives it: the id and start time of
// the process that made it, and a count.
std::wstring CopyFolderOf(DWORD processId, const FILETIME& started, unsigned count = 1)
{
    wchar_t name[80];
    swprintf(name, std::size(name), L"tessaline-copy-%lu-%08lx%08lx-%u", processId, started.dwHighDateTime,
             started.dwLowDateTime, count);
    return TempFolder() + name;
}

FILETIME StartOf(HANDLE process)
{
    FILETIME started{}, exited, kernel, user;
    EXPECT_TRUE(GetProcessTimes(process, &started, &exited, &kernel, &user));
    return started;
}

// A process of this test's own program, started suspended: it runs none of
// its code, and lives until it is ended.
struct ChildProcess {
    PROCESS_INFORMATION info{};
    FILETIME started{};
    ChildProcess()
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
        STARTUPINFOW startup{sizeof startup};
        EXPECT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                   &startup, &info));
        if (info.hProcess)
            started = StartOf(info.hProcess);
    }
    ~ChildProcess()
    {
        End();
        Release();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void End()
    {
        if (info.hProcess && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info.hProcess, 1);
            EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
        }
    }
    // Once nothing holds it, an ended process's id may go to another.
    void Release()
    {
        if (info.hThread)
            CloseHandle(std::exchange(info.hThread, nullptr));
        if (info.hProcess)
            CloseHandle(std::exchange(info.hProcess, nullptr));
    }
};

// A folder made as a copy's is, with a file in it, deleted with it by the
// test if the viewer leaves it.
struct LeftFolder {
    std::wstring path;
    explicit LeftFolder(std::wstring where, ULONGLONG hoursOld = 0) : path(std::move(where))
    {
        EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << Narrow(path);
        WriteBytes(path + L"\\copy.db", "left behind");
        if (hoursOld)
            SetFolderAge(path, hoursOld);
    }
    ~LeftFolder()
    {
        DeleteFileW((path + L"\\copy.db").c_str());
        RemoveDirectoryW(path.c_str());
    }
    LeftFolder(const LeftFolder&) = delete;
    LeftFolder& operator=(const LeftFolder&) = delete;
};

// A load of a plain file, when the viewer looks for copies left behind.
void LoadAPlainFile()
{
    TempDir dir;
    const std::wstring path = dir.File(L"plain.db");
    MakeDatabase(path, Committed);
    OpenViewer open(path);
}

// A copy that an ended process left behind goes at the next load, however
// recent; a running process's stays, however old. A folder named as earlier
// versions named them, without the process's start time, goes once a day old.
TEST(LockedFile, CopiesLeftBehindByAnEndedProcessAreDeletedAtTheNextLoad)
{
    ChildProcess ended, released, running;
    ended.End();
    released.End();
    released.Release();
    const FILETIME self = StartOf(GetCurrentProcess());
    ULARGE_INTEGER before{{self.dwLowDateTime, self.dwHighDateTime}};
    --before.QuadPart;
    const FILETIME earlier{before.LowPart, before.HighPart};
    const std::wstring oldFormat = TempFolder() + L"tessaline-copy-" + std::to_wstring(GetCurrentProcessId()) + L"-";

    struct Case {
        const char* name;
        std::wstring folder;
        ULONGLONG hoursOld;
        bool kept;
    };
    const Case cases[] = {
        {"an ended process's", CopyFolderOf(ended.info.dwProcessId, ended.started), 0, false},
        {"an ended process's that nothing holds", CopyFolderOf(released.info.dwProcessId, released.started), 0, false},
        {"one whose id now names a process started at another time", CopyFolderOf(GetCurrentProcessId(), earlier), 0,
         false},
        {"a running process's, two days old", CopyFolderOf(running.info.dwProcessId, running.started), 48, true},
        {"this process's own", CopyFolderOf(GetCurrentProcessId(), self, 1000), 48, true},
        {"an earlier version's, a day old", oldFormat + L"7001", 25, false},
        {"an earlier version's, recent", oldFormat + L"7002", 23, true},
    };
    std::vector<std::unique_ptr<LeftFolder>> left;
    for (const Case& c : cases)
        left.push_back(std::make_unique<LeftFolder>(c.folder, c.hoursOld));

    LoadAPlainFile();
    for (const Case& c : cases)
        EXPECT_EQ(FolderExists(c.folder), c.kept) << c.name;

    // The running process ends: its copy goes at the next load.
    running.End();
    LoadAPlainFile();
    EXPECT_FALSE(FolderExists(cases[3].folder));
}

// The file manager's user alone may read a copy: the folder made for it
// grants nobody else anything, and what is made in it takes that.
TEST(LockedFile, TheCopysFolderIsTheUsersAlone)
{
    TempDir dir;
    const std::wstring path = dir.File(L"held.db");
    MakeDatabase(path, Committed);
    Owner owner(path, HoldExclusively);
    OpenViewer open(path);
    const std::wstring folder = open.viewer().copy.folder;
    ASSERT_TRUE(FolderExists(folder));

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    alignas(TOKEN_USER) BYTE userBytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool gotUser = GetTokenInformation(token, TokenUser, userBytes, sizeof userBytes, &size);
    CloseHandle(token);
    ASSERT_TRUE(gotUser);
    const PSID user = reinterpret_cast<TOKEN_USER*>(userBytes)->User.Sid;
    BYTE system[SECURITY_MAX_SID_SIZE];
    size = sizeof system;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::unique_ptr<void, decltype(&LocalFree)> freed(descriptor, LocalFree);
    ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";
    // The system itself may be granted access as well (Wine reads the DACL
    // back from the folder's mode bits, and names it).
    bool userInherits = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        EXPECT_TRUE(EqualSid(sid, user) || EqualSid(sid, system)) << "ACE " << i << " grants another";
        const BYTE both = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        const bool full = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        if (EqualSid(sid, user) && full && (ace->AceFlags & both) == both)
            userInherits = true;
    }
    EXPECT_TRUE(userInherits) << "the user's full access is not passed on to the files in it";
}

// ---- links and folders that are not the viewer's ----------------------------

struct MountPointReparse {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset, substituteLength, printOffset, printLength;
    wchar_t names[2 * MAX_PATH + 8];
};

// A junction at `link` leading to the folder `target`, or, where that cannot
// be made, a symbolic link. False when neither is there afterwards (Wine 8
// makes neither, though its CreateSymbolicLinkW answers that it did).
bool MakeLink(const std::wstring& link, const std::wstring& target)
{
    if (CreateDirectoryW(link.c_str(), nullptr)) {
        HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        bool made = false;
        if (handle != INVALID_HANDLE_VALUE) {
            const std::wstring substitute = L"\\??\\" + target;
            MountPointReparse reparse{};
            reparse.tag = IO_REPARSE_TAG_MOUNT_POINT;
            reparse.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
            reparse.printOffset = static_cast<WORD>(reparse.substituteLength + sizeof(wchar_t));
            reparse.printLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
            std::copy(substitute.begin(), substitute.end(), reparse.names);
            std::copy(target.begin(), target.end(), reparse.names + substitute.size() + 1);
            reparse.dataLength = static_cast<WORD>(4 * sizeof(WORD) + reparse.printOffset + reparse.printLength +
                                                   sizeof(wchar_t));
            DWORD returned = 0;
            made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &reparse, reparse.dataLength + 8, nullptr, 0,
                                   &returned, nullptr);
            CloseHandle(handle);
        }
        if (!made)
            RemoveDirectoryW(link.c_str());
    }
    const DWORD linkKinds = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        CreateSymbolicLinkW(link.c_str(), target.c_str(), linkKinds);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder another user's program could have put in the copy's folder: the
// copy's folder goes, and the folder the link leads to keeps its files.
TEST(LockedFile, ALinkInsideTheCopysFolderIsRemovedWithoutFollowingIt)
{
    TempDir target;
    WriteBytes(target.File(L"copy.db"), "not the viewer's");
    TempDir dir;
    const std::wstring path = dir.File(L"held.db");
    MakeDatabase(path, Committed);
    Owner owner(path, HoldExclusively);
    std::wstring folder;
    {
        OpenViewer open(path);
        folder = open.viewer().copy.folder;
        ASSERT_TRUE(FolderExists(folder));
        if (!MakeLink(folder + L"\\link", target.path))
            GTEST_SKIP() << "no junction or symbolic link can be made here";
    }
    PumpMessages();
    EXPECT_FALSE(FolderExists(folder));
    EXPECT_EQ(ReadBytes(target.File(L"copy.db")), "not the viewer's");
}

// A link named as an ended process's copy, leading to somebody's folder: the
// sweep leaves the link, and the folder's files.
TEST(LockedFile, ALinkInPlaceOfALeftCopyIsNotFollowed)
{
    ChildProcess ended;
    ended.End();
    TempDir target;
    WriteBytes(target.File(L"copy.db"), "not the viewer's");
    const std::wstring link = CopyFolderOf(ended.info.dwProcessId, ended.started);
    if (!MakeLink(link, target.path))
        GTEST_SKIP() << "no junction or symbolic link can be made here";
    LoadAPlainFile();
    EXPECT_EQ(ReadBytes(target.File(L"copy.db")), "not the viewer's");
    RemoveDirectoryW(link.c_str());
}

// A folder named as an ended process's copy but owned by another is not the
// viewer's: it stays. Giving it another owner takes a right that an
// administrator has; Wine keeps the user as the owner whatever is set.
TEST(LockedFile, ALeftCopyOwnedByAnotherIsKept)
{
    ChildProcess ended;
    ended.End();
    LeftFolder left(CopyFolderOf(ended.info.dwProcessId, ended.started));
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    SetNamedSecurityInfoW(left.path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators, nullptr,
                          nullptr, nullptr);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(left.path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                    nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const bool given = EqualSid(owner, administrators);
    LocalFree(descriptor);
    if (!given)
        GTEST_SKIP() << "the folder's owner cannot be changed here";
    LoadAPlainFile();
    EXPECT_TRUE(FolderExists(left.path));
    EXPECT_EQ(ReadBytes(left.path + L"\\copy.db"), "left behind");
}

// ---- switching files, several viewers -----------------------------------------

int SwitchTo(HWND window, const std::wstring& path)
{
    std::wstring copy = path;
    const int result = LoadPlugin().ListLoadNextW(GetParent(window), window, copy.data(), 0);
    PumpMessages();
    return result;
}

TEST(LockedFile, SwitchingToAndFromAHeldFileAndTwoViewersOfIt)
{
    TempDir dir;
    const std::wstring plain = dir.File(L"plain.db"), held = dir.File(L"held.db");
    MakeDatabase(plain, "CREATE TABLE p(w); INSERT INTO p VALUES ('free');");
    MakeDatabase(held, Committed);
    Owner owner(held, HoldExclusively);

    OpenViewer first(plain);
    ViewerInstance& viewer = first.viewer();
    ASSERT_EQ(SwitchTo(first.window, held), 0);
    EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::Sound);
    const std::wstring firstCopy = viewer.copy.folder;
    ASSERT_TRUE(FolderExists(firstCopy));

    {
        OpenViewer second(held);
        EXPECT_EQ(Column(second.viewer().grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
        EXPECT_EQ(NoteOf(WindowText(second.viewer().statusLine)), Note::Sound);
        EXPECT_NE(second.viewer().copy.folder, firstCopy);
        EXPECT_EQ(CopyFolders().size(), 2u);
    }
    PumpMessages();
    EXPECT_EQ(CopyFolders().size(), 1u);
    EXPECT_TRUE(FolderExists(firstCopy)) << "closing one viewer took the other's copy";
    ChooseTableListItem(first.window, viewer.tableCombo, 1);
    EXPECT_EQ(Column(viewer.grid, 1), (std::vector<std::wstring>{L"two", L"three"}));

    // Back to a file nobody holds: the copy goes, and nothing is said of one.
    ASSERT_EQ(SwitchTo(first.window, plain), 0);
    EXPECT_FALSE(FolderExists(firstCopy));
    EXPECT_EQ(Column(viewer.grid, 1), std::vector<std::wstring>{L"free"});
    EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::None);
    EXPECT_TRUE(CopyFolders().empty());
}

// ---- the check of the copy, after its rows -------------------------------------

// A file of a megabyte whose check takes a second or more, while its first
// entry, t, reads at once: quick_check works out the generated column of
// every row of zslow to see that it is text, each time turning a zeroblob of
// 20 KB into hex (`n % 2` keeps SQLite from working it out once for all
// rows). Where it is not to be sound, a row of znull breaks its table's NOT
// NULL, declared once the row was written, as only a damaged or hand-edited
// file holds: quick_check reports that, and goes on.
void MakeSlowToCheck(const std::wstring& path, bool sound)
{
    MakeDatabase(path, std::string(Committed) +
                           "CREATE TABLE znull(x); INSERT INTO znull VALUES (NULL);"
                           "CREATE TABLE zslow(n INTEGER, g TEXT GENERATED ALWAYS AS (hex(zeroblob(20000 + n % 2))));"
                           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 100000)"
                           " INSERT INTO zslow(n) SELECT i FROM c;" +
                           (sound ? "" : "PRAGMA writable_schema=ON;"
                                         "UPDATE sqlite_master SET sql = 'CREATE TABLE znull(x NOT NULL)'"
                                         " WHERE name = 'znull';"));
}

// Waits on a helper thread until the status line says the copy is checked,
// reads the grid's rows (the viewer's thread answers from inside the
// check), makes sure the check still runs, and acts.
struct DuringCheck {
    std::wstring status;             // the status line's text when the check was seen
    std::vector<std::wstring> rows;  // the grid's third column then
    std::atomic<bool> stillChecking{false};  // ... and the check ran on once they were read
    std::atomic<bool> acted{false};
    HelperThread helper;
    DuringCheck(HWND statusLine, HWND grid, std::function<void()> action)
        : helper([this, statusLine, grid, action = std::move(action)] {
              for (const ULONGLONG deadline = GetTickCount64() + 30000; GetTickCount64() < deadline; Sleep(5)) {
                  const std::wstring text = StatusSeenFromAnotherThread(statusLine);
                  if (NoteOf(text) != Note::Checking)
                      continue;
                  status = text;
                  rows = Column(grid, 2);
                  stillChecking = NoteOf(StatusSeenFromAnotherThread(statusLine)) == Note::Checking;
                  action();
                  acted = true;
                  return;
              }
          })
    {
    }
};

// The rows come first, and the check after them: it marks the copy when it
// finds a fault, and only then.
TEST(LockedFile, TheCopysRowsShowBeforeItsCheckWhichMarksTheCopyOnlyWhenItFindsAFault)
{
    const struct {
        const char* name;
        bool sound;
        Note note;
    } cases[] = {{"a sound copy", true, Note::Sound}, {"a copy with a fault", false, Note::MayBeInconsistent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring path = dir.File(L"held.db");
        MakeSlowToCheck(path, c.sound);
        Owner owner(path, HoldExclusively);
        {
            PostedViewer posted(path);
            ViewerInstance& viewer = posted.viewer();
            DuringCheck during(viewer.statusLine, viewer.grid, [] {});
            PumpMessages();
            during.helper.Join();

            ASSERT_TRUE(during.acted) << "the status line never said the copy was checked";
            EXPECT_EQ(during.rows, (std::vector<std::wstring>{L"one", L"two", L"three"}));
            EXPECT_TRUE(during.stillChecking) << "the check had ended before the rows were read";
            EXPECT_EQ(during.status.rfind(L"3 rows, 2 columns  |  SQLite ", 0), 0u) << Narrow(during.status);
            const std::wstring status = WindowText(viewer.statusLine);
            EXPECT_EQ(status.rfind(L"3 rows, 2 columns  |  SQLite ", 0), 0u) << Narrow(status);
            EXPECT_EQ(NoteOf(status), c.note) << Narrow(status);
            EXPECT_TRUE(MayRunCommand(viewer));
        }
        PumpMessages();
        EXPECT_TRUE(CopyFolders().empty());
    }
}

// The check is the load's last stage: Esc stops it, and so do another entry,
// another file and a close, as they stop a load. The commands wait for it:
// a header click meanwhile sorts nothing; a filter, which needs only the
// rows, applies at once. Whatever stops it, no copy is left once the viewer
// has gone.
TEST(LockedFile, WhatStopsALoadStopsTheCheckAndTheCommandsWaitForIt)
{
    enum class During { Esc, HeaderClick, Filter, AnotherEntry, AnotherFile, Close };
    const struct {
        const char* name;
        During during;
    } cases[] = {{"Esc", During::Esc},
                 {"a header click", During::HeaderClick},
                 {"a filter", During::Filter},
                 {"another entry", During::AnotherEntry},
                 {"another file", During::AnotherFile},
                 {"a close", During::Close}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring path = dir.File(L"held.db"), plain = dir.File(L"plain.db");
        MakeSlowToCheck(path, true);
        MakeDatabase(plain, "CREATE TABLE p(w); INSERT INTO p VALUES ('free');");
        Owner owner(path, HoldExclusively);
        {
            PostedViewer posted(path);
            ViewerInstance& viewer = posted.viewer();
            ThreadActor actor([&] {
                switch (c.during) {
                case During::Esc:
                    break;
                case During::HeaderClick:
                    ClickHeader(viewer.grid, 2);
                    break;
                case During::Filter:
                    SendMessageW(viewer.filterBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"two"));
                    break;
                case During::AnotherEntry:
                    ChooseTableListItem(posted.window, viewer.tableCombo, 3);
                    break;
                case During::AnotherFile: {
                    std::wstring file = plain;
                    EXPECT_EQ(LoadPlugin().ListLoadNextW(posted.lister.hwnd, posted.window, file.data(), 0), 0);
                    break;
                }
                case During::Close:
                    LoadPlugin().ListCloseWindow(posted.window);
                    break;
                }
            });
            std::atomic<bool> sent{false}, filteredWhileChecking{false};
            const std::wstring filtered = L"1 of 3 rows match \"two\", 2 columns  |  SQLite ";
            DuringCheck during(viewer.statusLine, viewer.grid, [&] {
                sent = c.during == During::Esc
                           ? PostMessageW(viewer.grid, WM_KEYDOWN, VK_ESCAPE, 0x00010001) != FALSE
                           : actor.Send();
                // The filter applies after the user's pause in typing.
                for (const ULONGLONG deadline = GetTickCount64() + 10000;
                     c.during == During::Filter && GetTickCount64() < deadline; Sleep(5)) {
                    const std::wstring text = StatusSeenFromAnotherThread(viewer.statusLine);
                    if (NoteOf(text) != Note::Checking)
                        break;
                    if (text.rfind(filtered, 0) == 0) {
                        filteredWhileChecking = true;
                        break;
                    }
                }
            });
            PumpMessages();
            during.helper.Join();
            PumpMessages();

            ASSERT_TRUE(during.acted) << "the status line never said the copy was checked";
            EXPECT_TRUE(sent);
            EXPECT_TRUE(during.stillChecking);
            EXPECT_TRUE(posted.lister.postedKeys.empty()) << "the Esc also reached the host";
            if (c.during == During::Close) {
                EXPECT_FALSE(IsWindow(posted.window));
                EXPECT_TRUE(CopyFolders().empty());
                continue;
            }
            const std::wstring status = WindowText(viewer.statusLine);
            EXPECT_TRUE(MayRunCommand(viewer));
            switch (c.during) {
            case During::Esc:
                // The rows stay, and no later load checks the copy.
                EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
                EXPECT_EQ(NoteOf(status), Note::NotChecked) << Narrow(status);
                ChooseTableListItem(posted.window, viewer.tableCombo, 3);
                EXPECT_EQ(Column(viewer.grid, 1), (std::vector<std::wstring>{L"two", L"three"}));
                EXPECT_EQ(NoteOf(WindowText(viewer.statusLine)), Note::NotChecked);
                break;
            case During::HeaderClick:
                // In load order still; a click now sorts.
                EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"two", L"three"}));
                EXPECT_EQ(NoteOf(status), Note::Sound) << Narrow(status);
                ClickHeader(viewer.grid, 2);
                EXPECT_EQ(Column(viewer.grid, 2), (std::vector<std::wstring>{L"one", L"three", L"two"}));
                break;
            case During::Filter:
                EXPECT_TRUE(filteredWhileChecking) << "the filter waited for the check";
                EXPECT_EQ(Column(viewer.grid, 2), std::vector<std::wstring>{L"two"});
                EXPECT_EQ(status.rfind(filtered, 0), 0u) << Narrow(status);
                EXPECT_EQ(NoteOf(status), Note::Sound) << Narrow(status);
                break;
            case During::AnotherEntry:
                // The check starts again after the entry's load, and ends.
                EXPECT_EQ(Column(viewer.grid, 1), (std::vector<std::wstring>{L"two", L"three"}));
                EXPECT_EQ(NoteOf(status), Note::Sound) << Narrow(status);
                break;
            case During::AnotherFile:
                EXPECT_EQ(Column(viewer.grid, 1), std::vector<std::wstring>{L"free"});
                EXPECT_EQ(NoteOf(status), Note::None) << Narrow(status);
                EXPECT_TRUE(CopyFolders().empty()) << "the copy outlived its file";
                break;
            case During::Close:
                break;
            }
        }
        PumpMessages();
        EXPECT_TRUE(CopyFolders().empty());
    }
}

}  // namespace

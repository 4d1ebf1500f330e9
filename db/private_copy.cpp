#include "db/private_copy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "db/read_ahead.h"
#include "db/sqlite_api.h"
#include "db/statement.h"
#include "db/text.h"

uint64_t privateCopySpaceBytes = 0;

namespace {

// Folders of this name under the temporary folder are the viewer's own: the
// sweep deletes nothing else.
constexpr wchar_t FolderPrefix[] = L"tessaline-copy-";
constexpr wchar_t CopyName[] = L"copy.db";

constexpr DWORD ChunkBytes = 1 << 20;

// A file that changed while it was copied is copied again this often in all.
constexpr int Attempts = 3;

// The bytes SQLite on Windows locks with LockFileEx: the pending and reserved
// bytes and the shared range. They lie on the one page SQLite never stores
// data in, and where the file reaches them, another program's lock makes any
// read that touches them fail.
constexpr uint64_t LockBytesStart = 0x40000000;
constexpr uint64_t LockBytesEnd = 0x40000200;

// The bytes compared before and after a copy: the whole database header
// (its change counter and page count move with every commit), and the head
// of the journal or WAL (a WAL's checkpoint sequence and salts change when
// it starts anew).
constexpr DWORD DatabaseHeadBytes = 100;
constexpr DWORD SidecarHeadBytes = 32;

// A copy folder older than this cannot belong to a copy being made now.
constexpr ULONGLONG StaleAfter100ns = 24ULL * 60 * 60 * 10'000'000;

// How often SQLite asks the watch while it checks the copy.
constexpr int InstructionsBetweenLooks = 4000;

struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
};

// Shared for read, write and delete: the owner writes on, and may delete or
// rename the file, as if nobody were reading it.
void OpenForReading(File& file, const std::wstring& path)
{
    file.handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

std::wstring SystemMessage(DWORD code)
{
    wchar_t text[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    if (length == 0)
        return L"system error " + std::to_wstring(code);
    return std::wstring(text, length);
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Reads up to `count` bytes at `offset`; 0 at the end of the file.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD count, DWORD& got)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    got = 0;
    if (ReadFile(file, buffer, count, &got, &at))
        return true;
    return GetLastError() == ERROR_HANDLE_EOF;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD count)
{
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

// A file as it stands: whether it is there, its size and its first bytes.
struct FileLook {
    bool exists = false;
    uint64_t size = 0;
    std::string head;
    bool operator==(const FileLook&) const = default;
};

// False when the file is there but cannot be read; error then says why.
bool LookAt(const std::wstring& path, DWORD headBytes, FileLook& look, std::wstring& error)
{
    look = FileLook{};
    File file;
    OpenForReading(file, path);
    if (!file.IsOpen()) {
        const DWORD code = GetLastError();
        if (IsMissing(code))
            return true;
        error = SystemMessage(code);
        return false;
    }
    LARGE_INTEGER size{};
    look.head.resize(headBytes);
    DWORD got = 0;
    if (!GetFileSizeEx(file.handle, &size) || !ReadAt(file.handle, 0, look.head.data(), headBytes, got)) {
        error = SystemMessage(GetLastError());
        return false;
    }
    look.exists = true;
    look.size = static_cast<uint64_t>(size.QuadPart);
    look.head.resize(got);
    return true;
}

// The database and the file beside it that holds what is not in it yet: the
// WAL when the header says the file is in WAL mode, else the rollback journal.
struct Snapshot {
    std::wstring sidecarSuffix;
    FileLook database;
    FileLook sidecar;
    bool operator==(const Snapshot&) const = default;
};

bool IsWalHeader(const std::string& head)
{
    // The file format's write and read versions are 2 in WAL mode.
    return head.size() >= 20 && (head[18] == 2 || head[19] == 2);
}

bool TakeSnapshot(const std::wstring& source, Snapshot& snapshot, std::wstring& error)
{
    if (!LookAt(source, DatabaseHeadBytes, snapshot.database, error))
        return false;
    if (!snapshot.database.exists) {
        error = SystemMessage(ERROR_FILE_NOT_FOUND);
        return false;
    }
    snapshot.sidecarSuffix = IsWalHeader(snapshot.database.head) ? L"-wal" : L"-journal";
    return LookAt(source + snapshot.sidecarSuffix, SidecarHeadBytes, snapshot.sidecar, error);
}

std::wstring TempFolder()
{
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(path)), path);
    if (length == 0 || length >= std::size(path))
        return {};
    return std::wstring(path, length);
}

uint64_t FreeSpace(const std::wstring& folder)
{
    if (privateCopySpaceBytes)
        return privateCopySpaceBytes;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return UINT64_MAX;  // not known: a full disk then fails the write
    return available.QuadPart;
}

bool MakeFolder(std::wstring& folder, std::wstring& error)
{
    static unsigned counter;
    const std::wstring base = TempFolder();
    if (base.empty()) {
        error = SystemMessage(GetLastError());
        return false;
    }
    for (;;) {
        const std::wstring path =
            base + FolderPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            folder = path;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = SystemMessage(GetLastError());
            return false;
        }
    }
}

void DeleteFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

struct Copying {
    const CopyWatch& watch;
    std::vector<char> buffer;
    uint64_t bytes = 0;  // copied so far, over every attempt
    bool stopped = false;
};

// Called from inside SQLite as well: nothing may be thrown through it.
bool Look(Copying& copying) noexcept
{
    if (copying.stopped || !copying.watch.look)
        return copying.stopped;
    try {
        copying.stopped = copying.watch.look(copying.watch.context, copying.bytes);
    } catch (...) {
        copying.stopped = true;
    }
    return copying.stopped;
}

int OnProgress(void* context) noexcept { return Look(*static_cast<Copying*>(context)) ? 1 : 0; }

enum class FileCopy { Copied, Vanished, Stopped, Failed };

// Copies `from` to `to` up to the end the file has when the copy gets there.
// In a database file the lock bytes are not read but written as zeros.
FileCopy CopyFileChunks(const std::wstring& from, const std::wstring& to, bool isDatabase, Copying& copying,
                        std::wstring& error)
{
    File source;
    OpenForReading(source, from);
    if (!source.IsOpen()) {
        const DWORD code = GetLastError();
        if (IsMissing(code))
            return FileCopy::Vanished;
        error = SystemMessage(code);
        return FileCopy::Failed;
    }
    File target;
    target.handle = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (!target.IsOpen()) {
        error = SystemMessage(GetLastError());
        return FileCopy::Failed;
    }
    static const char zeros[LockBytesEnd - LockBytesStart] = {};
    for (uint64_t offset = 0;;) {
        DWORD want = ChunkBytes;
        if (isDatabase && offset >= LockBytesStart && offset < LockBytesEnd) {
            LARGE_INTEGER size{};
            if (!GetFileSizeEx(source.handle, &size)) {
                error = SystemMessage(GetLastError());
                return FileCopy::Failed;
            }
            const uint64_t end = std::min<uint64_t>(LockBytesEnd, static_cast<uint64_t>(size.QuadPart));
            if (end <= offset)
                return FileCopy::Copied;
            const auto count = static_cast<DWORD>(end - offset);
            if (!WriteAll(target.handle, zeros, count)) {
                error = SystemMessage(GetLastError());
                return FileCopy::Failed;
            }
            offset += count;
            copying.bytes += count;
            continue;
        }
        if (isDatabase && offset < LockBytesStart && offset + want > LockBytesStart)
            want = static_cast<DWORD>(LockBytesStart - offset);
        DWORD got = 0;
        if (!ReadAt(source.handle, offset, copying.buffer.data(), want, got)) {
            // A lock anywhere but on the lock bytes is not SQLite's: the
            // copy could not be trusted, so it is an error like any other.
            error = SystemMessage(GetLastError());
            return FileCopy::Failed;
        }
        if (got == 0)
            return FileCopy::Copied;
        if (!WriteAll(target.handle, copying.buffer.data(), got)) {
            error = SystemMessage(GetLastError());
            return FileCopy::Failed;
        }
        offset += got;
        copying.bytes += got;
        if (Look(copying))
            return FileCopy::Stopped;
    }
}

// quick_check answers a single "ok" when it finds nothing wrong, else up to
// a hundred lines of faults.
bool QuickCheckFindsNoFault(sqlite3* db)
{
    Statement check;
    if (!Prepare(check, db, "PRAGMA quick_check") || sqlite.sqlite3_step(check.handle) != SqliteRow)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite.sqlite3_column_text(check.handle, 0));
    return text && std::strcmp(text, "ok") == 0 && sqlite.sqlite3_step(check.handle) == SqliteDone;
}

// Opens the copy for writing, which lets SQLite roll back a hot journal or
// recover a WAL file in it, and runs quick_check. The copy is then put back
// into rollback mode, so that a read-only connection needs nothing beside it.
// False when it was stopped, or cannot be opened at all.
bool RecoverAndCheck(const std::string& path, Copying& copying, bool& sound, std::wstring& error)
{
    sqlite3* db = nullptr;
    if (sqlite.sqlite3_open_v2(path.c_str(), &db, SqliteOpenReadWrite, SystemVfsName()) != SqliteOk) {
        error = db ? Utf8ToWide(sqlite.sqlite3_errmsg(db), -1) : L"out of memory";
        if (db)
            sqlite.sqlite3_close(db);
        return false;
    }
    sqlite.sqlite3_progress_handler(db, InstructionsBetweenLooks, OnProgress, &copying);
    sound = QuickCheckFindsNoFault(db);
    if (!copying.stopped) {
        Statement rollbackMode;
        if (Prepare(rollbackMode, db, "PRAGMA journal_mode=DELETE"))
            sqlite.sqlite3_step(rollbackMode.handle);
    }
    sqlite.sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite.sqlite3_close(db);
    return !copying.stopped;
}

CopyOutcome Failure(std::wstring error) { return {CopyEnd::Failed, 0, std::move(error)}; }

}  // namespace

int FailureCode(sqlite3* db, int result)
{
    if (db && sqlite.sqlite3_extended_errcode)
        return sqlite.sqlite3_extended_errcode(db);
    return result;
}

bool CopyCanRead(int code)
{
    return (code & 0xFF) == SqliteBusy || code == SqliteReadOnlyRecovery || code == SqliteReadOnlyRollback;
}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : folder(std::exchange(other.folder, {})),
      path(std::move(other.path)),
      madeAt(other.madeAt),
      trusted(other.trusted)
{
}

PrivateCopy& PrivateCopy::operator=(PrivateCopy&& other) noexcept
{
    if (this != &other) {
        if (!folder.empty())
            DeleteFolder(folder);
        folder = std::exchange(other.folder, {});
        path = std::move(other.path);
        madeAt = other.madeAt;
        trusted = other.trusted;
    }
    return *this;
}

PrivateCopy::~PrivateCopy()
{
    if (!folder.empty())
        DeleteFolder(folder);
}

CopyOutcome MakePrivateCopy(const std::string& pathUtf8, const CopyWatch& watch, PrivateCopy& copy, sqlite3** db)
{
    *db = nullptr;
    try {
        PrivateCopy made;
        std::wstring error;
        if (!MakeFolder(made.folder, error))
            return Failure(error);
        const std::wstring source = Utf8ToWide(pathUtf8.c_str(), -1);
        const std::wstring target = made.folder + L"\\" + CopyName;
        Copying copying{watch, std::vector<char>(ChunkBytes)};

        // A copy taken while the owner writes can be torn even with its
        // journal: a commit between the two files, or a WAL started anew.
        bool steady = false;
        for (int attempt = 0; attempt < Attempts && !steady; ++attempt) {
            Snapshot before, after;
            if (!TakeSnapshot(source, before, error))
                return Failure(error);
            const uint64_t needed = before.database.size + before.sidecar.size;
            if (needed > FreeSpace(made.folder))
                return {CopyEnd::TooLarge, needed, {}};
            // The database first: a page the owner overwrites meanwhile has
            // its old content in the journal already, which is copied after.
            FileCopy result = CopyFileChunks(source, target, true, copying, error);
            DeleteFileW((target + L"-journal").c_str());
            DeleteFileW((target + L"-wal").c_str());
            if (result == FileCopy::Copied && before.sidecar.exists)
                result = CopyFileChunks(source + before.sidecarSuffix, target + before.sidecarSuffix, false, copying,
                                        error);
            if (result == FileCopy::Stopped)
                return {CopyEnd::Stopped, copying.bytes, {}};
            if (result == FileCopy::Failed)
                return Failure(error);
            if (!TakeSnapshot(source, after, error))
                return Failure(error);
            steady = result == FileCopy::Copied && before == after;
        }
        GetLocalTime(&made.madeAt);
        made.path = WideToUtf8(target.c_str());

        bool sound = false;
        if (!RecoverAndCheck(made.path, copying, sound, error)) {
            if (copying.stopped)
                return {CopyEnd::Stopped, copying.bytes, {}};
            return Failure(error);
        }
        if (OpenReadAhead(made.path.c_str(), db, SqliteOpenReadOnly | SqliteOpenNoMutex) != SqliteOk) {
            error = *db ? Utf8ToWide(sqlite.sqlite3_errmsg(*db), -1) : L"out of memory";
            if (*db)
                sqlite.sqlite3_close(*db);
            *db = nullptr;
            return Failure(error);
        }
        made.trusted = steady && sound;
        copy = std::move(made);
        return {CopyEnd::Made, copying.bytes, {}};
    } catch (const std::bad_alloc&) {
        if (*db)
            sqlite.sqlite3_close(*db);
        *db = nullptr;
        return Failure(L"out of memory");
    }
}

void SweepStalePrivateCopies()
{
    const std::wstring base = TempFolder();
    if (base.empty())
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG nowTicks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + FolderPrefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // The pattern also matches short names, so the long name is checked
        // again; a link is never followed into somebody else's folder.
        const std::wstring name = found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || name.rfind(FolderPrefix, 0) != 0)
            continue;
        const ULONGLONG written = (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                  found.ftLastWriteTime.dwLowDateTime;
        if (nowTicks > written && nowTicks - written >= StaleAfter100ns)
            DeleteFolder(base + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

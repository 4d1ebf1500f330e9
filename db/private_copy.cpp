#include "db/private_copy.h"

#include <aclapi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "db/read_ahead.h"
#include "db/sqlite_api.h"
#include "db/statement.h"
#include "db/text.h"

VolumeSpace privateCopySpace;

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

// Earlier versions named a folder after its process's id alone, which
// another process may have now: such a folder is taken to be left behind
// once it is this old, as no copy takes that long to make.
constexpr ULONGLONG StaleAfter100ns = 24ULL * 60 * 60 * 10'000'000;

// How often SQLite asks the watch while it recovers or checks the copy.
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

struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit Search(HANDLE found) : handle(found) {}
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search()
    {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
    }
};

// A process's or a token's handle, which null marks as none.
struct Handle {
    HANDLE handle = nullptr;
    explicit Handle(HANDLE opened) : handle(opened) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (handle)
            CloseHandle(handle);
    }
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

bool SpaceOf(const std::wstring& folder, VolumeSpace& space)
{
    if (privateCopySpace.totalBytes) {
        space = privateCopySpace;
        return true;
    }
    ULARGE_INTEGER available{}, total{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, &total, nullptr))
        return false;
    space = {available.QuadPart, total.QuadPart};
    return true;
}

// The temporary folder is often on the system's volume, which the system
// and every program need room on as well: a copy goes ahead only while the
// volume keeps the lesser of this and a tenth of its size free after it.
// Recovering the copy may write as much as its journal or WAL again (a
// rollback or a checkpoint inside the copy), so that file counts twice.
constexpr uint64_t KeptFreeAtMost = 1ULL << 30;

bool LeavesRoomToSpare(const Snapshot& snapshot, const std::wstring& folder)
{
    VolumeSpace space;
    if (!SpaceOf(folder, space))
        return true;  // not known: a full disk then fails the write
    const uint64_t kept = std::min(KeptFreeAtMost, space.totalBytes / 10);
    const uint64_t taken = snapshot.database.size + 2 * snapshot.sidecar.size;
    return space.freeBytes >= kept && space.freeBytes - kept >= taken;
}

ULONGLONG Ticks(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A process's id names it only while it runs; with the time it started, it
// names that one process for good.
bool StartOf(HANDLE process, ULONGLONG& started)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return false;
    started = Ticks(created);
    return true;
}

// The current user's SID, read from the process's token; empty when it
// cannot be read.
std::vector<BYTE> CurrentUserSid()
{
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return {};
    const Handle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.handle, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.handle, TokenUser, user.data(), size, &size))
        return {};
    const auto* sid = static_cast<const BYTE*>(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    return std::vector<BYTE>(sid, sid + GetLengthSid(const_cast<BYTE*>(sid)));
}

// The folder's name: the process that makes it, by its id and start time,
// which the sweep reads back, and a count.
std::wstring FolderName(DWORD processId, ULONGLONG started, unsigned count)
{
    wchar_t hex[17];
    for (int digit = 15; digit >= 0; --digit, started >>= 4)
        hex[digit] = L"0123456789abcdef"[started & 0xF];
    hex[16] = L'\0';
    return FolderPrefix + std::to_wstring(processId) + L"-" + hex + L"-" + std::to_wstring(count);
}

// The process a folder's name says made it; false for a name of another
// form, such as an earlier version's.
struct Maker {
    DWORD processId = 0;
    ULONGLONG started = 0;
};

bool ReadMaker(const std::wstring& name, Maker& maker)
{
    const wchar_t* at = name.c_str() + std::size(FolderPrefix) - 1;
    wchar_t* end = nullptr;
    const unsigned long long processId = std::wcstoull(at, &end, 10);
    if (end == at || *end != L'-')
        return false;
    at = end + 1;
    const unsigned long long started = std::wcstoull(at, &end, 16);
    if (end == at || *end != L'-')
        return false;
    at = end + 1;
    const unsigned long long count = std::wcstoull(at, &end, 10);
    if (end == at || *end || processId > MAXDWORD || count > UINT_MAX)
        return false;
    maker = {static_cast<DWORD>(processId), started};
    // Signs, spaces, leading zeros and other spellings the reading lets pass
    // are not the viewer's.
    return FolderName(maker.processId, maker.started, static_cast<unsigned>(count)) == name;
}

// Whether the process that made a folder has ended: no process has its id
// now, or the one that has it started at another time (a start time never
// changes, so this holds whichever way the clock was set meanwhile). A
// process this one may not look at, or whose state cannot be read, is taken
// to be running: its copy may be in use.
bool HasEnded(const Maker& maker)
{
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, maker.processId));
    if (!process.handle)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    ULONGLONG started = 0;
    if (!StartOf(process.handle, started))
        return false;
    if (started != maker.started)
        return true;
    // Ended, but held open by a handle of somebody's.
    DWORD code = 0;
    return GetExitCodeProcess(process.handle, &code) && code != STILL_ACTIVE;
}

// A folder that the user alone may enter, and everything made in it with
// it: the temporary folder may be shared by every user of the machine
// (C:\Temp in many managed set-ups), and the copies are often of a browser's
// or a mail program's databases. The one entry is inherited by the copy and
// by the journal, WAL and shared-memory files SQLite makes beside it; the
// list is protected, so that none of the parent's entries joins it. The user
// is named the owner: in an elevated process the token's default owner is
// the Administrators group, and the deletion deletes only the user's own.
struct UsersOwn {
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
    UsersOwn() = default;
    UsersOwn(const UsersOwn&) = delete;
    UsersOwn& operator=(const UsersOwn&) = delete;
};

bool DescribeUsersOwn(PSID user, UsersOwn& own)
{
    const DWORD aclBytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
    own.acl.assign(aclBytes, 0);
    auto* acl = reinterpret_cast<ACL*>(own.acl.data());
    return InitializeAcl(acl, aclBytes, ACL_REVISION) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                 user) &&
           InitializeSecurityDescriptor(&own.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&own.descriptor, user, FALSE) &&
           SetSecurityDescriptorDacl(&own.descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&own.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

bool MakeFolder(std::wstring& folder, std::wstring& error)
{
    static unsigned counter;
    const std::wstring base = TempFolder();
    std::vector<BYTE> user = CurrentUserSid();
    ULONGLONG started = 0;
    UsersOwn own;
    if (base.empty() || user.empty() || !StartOf(GetCurrentProcess(), started) ||
        !DescribeUsersOwn(user.data(), own)) {
        error = SystemMessage(GetLastError());
        return false;
    }
    for (;;) {
        const std::wstring path = base + FolderName(GetCurrentProcessId(), started, ++counter);
        if (CreateDirectoryW(path.c_str(), &own.attributes)) {
            folder = path;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = SystemMessage(GetLastError());
            return false;
        }
    }
}

// Once its last handle is closed.
bool MarkForDeletion(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool IsOwnedByUser(HANDLE file)
{
    const std::vector<BYTE> user = CurrentUserSid();
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() || GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool own = owner && EqualSid(owner, const_cast<BYTE*>(user.data()));
    LocalFree(descriptor);
    return own;
}

// The names in a folder, read through its handle.
std::vector<std::wstring> NamesIn(HANDLE folder)
{
    std::vector<std::wstring> names;
    alignas(LONGLONG) BYTE buffer[8192];
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
         GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer); kind = FileFullDirectoryInfo) {
        for (BYTE* at = buffer;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names.push_back(std::move(name));
            if (entry->NextEntryOffset == 0)
                break;
            at += entry->NextEntryOffset;
        }
    }
    return names;
}

// A file goes, and a link of any kind goes as the link itself: it is opened,
// checked and deleted as the link, never as what it leads to. A folder is
// left alone.
void DeleteEntry(const std::wstring& path)
{
    File entry;
    entry.handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!entry.IsOpen() || !GetFileInformationByHandle(entry.handle, &information))
        return;
    const DWORD attributes = information.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    MarkForDeletion(entry.handle);
}

// Deletes a private folder and the files in it, but only a folder such as
// the viewer makes: a true folder, not a link that would lead the deletion
// into somebody else's, and the user's own. It is checked and deleted
// through one handle, which shares no deletion, so that nobody can rename
// or replace it in between. The viewer makes no folder inside: one found
// there is not entered, and keeps this one too. A folder not deleted (out of
// memory, a file still open) is left for a later sweep.
void DeleteFolder(const std::wstring& folder) noexcept
{
    try {
        File held;
        held.handle = CreateFileW(folder.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        BY_HANDLE_FILE_INFORMATION information{};
        if (!held.IsOpen() || !GetFileInformationByHandle(held.handle, &information))
            return;
        const DWORD attributes = information.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !IsOwnedByUser(held.handle))
            return;
        for (const std::wstring& name : NamesIn(held.handle))
            DeleteEntry(folder + L"\\" + name);
        MarkForDeletion(held.handle);
    } catch (...) {
    }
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
// recover a WAL file in it as it first reads the schema, and puts it into
// rollback mode, so that a read-only connection needs nothing beside it.
// `recovered` is false where SQLite could do neither: the copy is then
// faulty, and its check needless. False when it was stopped, or cannot be
// opened at all.
bool Recover(const std::string& path, Copying& copying, bool& recovered, std::wstring& error)
{
    sqlite3* db = nullptr;
    if (sqlite.sqlite3_open_v2(path.c_str(), &db, SqliteOpenReadWrite, SystemVfsName()) != SqliteOk) {
        error = db ? Utf8ToWide(sqlite.sqlite3_errmsg(db), -1) : L"out of memory";
        if (db)
            sqlite.sqlite3_close(db);
        return false;
    }
    sqlite.sqlite3_progress_handler(db, InstructionsBetweenLooks, OnProgress, &copying);
    {
        Statement rollbackMode;
        recovered = Prepare(rollbackMode, db, "PRAGMA journal_mode=DELETE") &&
                    sqlite.sqlite3_step(rollbackMode.handle) == SqliteRow;
    }
    sqlite.sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite.sqlite3_close(db);
    return !copying.stopped;
}

struct Checking {
    const CheckWatch& watch;
    bool stopped = false;
};

int OnCheckProgress(void* context) noexcept
{
    auto& checking = *static_cast<Checking*>(context);
    if (!checking.stopped && checking.watch.look) {
        try {
            checking.stopped = checking.watch.look(checking.watch.context);
        } catch (...) {
            checking.stopped = true;
        }
    }
    return checking.stopped ? 1 : 0;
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
      steady(other.steady),
      check(other.check)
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
        steady = other.steady;
        check = other.check;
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
            // An earlier attempt's files go before the room is measured:
            // the room they take is the new copy's.
            for (const wchar_t* suffix : {L"", L"-journal", L"-wal"})
                DeleteFileW((target + suffix).c_str());
            if (!LeavesRoomToSpare(before, made.folder))
                return {CopyEnd::TooLarge, before.database.size + before.sidecar.size, {}};
            // The database first: a page the owner overwrites meanwhile has
            // its old content in the journal already, which is copied after.
            FileCopy result = CopyFileChunks(source, target, true, copying, error);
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

        bool recovered = false;
        if (!Recover(made.path, copying, recovered, error)) {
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
        made.steady = steady;
        made.check = recovered ? CopyCheck::Due : CopyCheck::Faulty;
        copy = std::move(made);
        return {CopyEnd::Made, copying.bytes, {}};
    } catch (const std::bad_alloc&) {
        if (*db)
            sqlite.sqlite3_close(*db);
        *db = nullptr;
        return Failure(L"out of memory");
    }
}

CopyCheck CheckPrivateCopy(sqlite3* db, const CheckWatch& watch)
{
    Checking checking{watch};
    sqlite.sqlite3_progress_handler(db, InstructionsBetweenLooks, OnCheckProgress, &checking);
    const bool sound = QuickCheckFindsNoFault(db);
    sqlite.sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (checking.stopped)
        return CopyCheck::Due;
    return sound ? CopyCheck::Sound : CopyCheck::Faulty;
}

void SweepStalePrivateCopies()
{
    try {
        const std::wstring base = TempFolder();
        if (base.empty())
            return;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const ULONGLONG nowTicks = Ticks(now);
        WIN32_FIND_DATAW found;
        const Search search{FindFirstFileW((base + FolderPrefix + L"*").c_str(), &found)};
        if (search.handle == INVALID_HANDLE_VALUE)
            return;
        do {
            // The pattern also matches short names, so the long name is
            // checked again. What the name found is, the deletion checks.
            const std::wstring name = found.cFileName;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || name.rfind(FolderPrefix, 0) != 0)
                continue;
            Maker maker;
            const ULONGLONG written = Ticks(found.ftLastWriteTime);
            const bool left = ReadMaker(name, maker) ? HasEnded(maker)
                                                     : nowTicks > written && nowTicks - written >= StaleAfter100ns;
            if (left)
                DeleteFolder(base + name);
        } while (FindNextFileW(search.handle, &found));
    } catch (...) {
        // Out of memory: what is left waits for the next load.
    }
}

#include "db/read_ahead.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/sqlite_api.h"
#include "db/statement.h"

// SQLite's VFS interface, as its C interface publishes it.
struct sqlite3_io_methods;
struct sqlite3_file {
    const sqlite3_io_methods* pMethods;
};
struct sqlite3_io_methods {
    int iVersion;
    int (*xClose)(sqlite3_file*);
    int (*xRead)(sqlite3_file*, void*, int amount, int64_t offset);
    int (*xWrite)(sqlite3_file*, const void*, int amount, int64_t offset);
    int (*xTruncate)(sqlite3_file*, int64_t size);
    int (*xSync)(sqlite3_file*, int flags);
    int (*xFileSize)(sqlite3_file*, int64_t* size);
    int (*xLock)(sqlite3_file*, int);
    int (*xUnlock)(sqlite3_file*, int);
    int (*xCheckReservedLock)(sqlite3_file*, int* result);
    int (*xFileControl)(sqlite3_file*, int op, void* argument);
    int (*xSectorSize)(sqlite3_file*);
    int (*xDeviceCharacteristics)(sqlite3_file*);
    // version 2
    int (*xShmMap)(sqlite3_file*, int region, int regionSize, int extend, void volatile** mapped);
    int (*xShmLock)(sqlite3_file*, int offset, int count, int flags);
    void (*xShmBarrier)(sqlite3_file*);
    int (*xShmUnmap)(sqlite3_file*, int deleteFlag);
    // version 3
    int (*xFetch)(sqlite3_file*, int64_t offset, int amount, void** pages);
    int (*xUnfetch)(sqlite3_file*, int64_t offset, void* pages);
};
using SqliteSyscall = void (*)();
struct sqlite3_vfs {
    int iVersion;
    int szOsFile;
    int mxPathname;
    sqlite3_vfs* pNext;
    const char* zName;
    void* pAppData;
    int (*xOpen)(sqlite3_vfs*, const char* name, sqlite3_file*, int flags, int* outFlags);
    int (*xDelete)(sqlite3_vfs*, const char* name, int syncDirectory);
    int (*xAccess)(sqlite3_vfs*, const char* name, int flags, int* result);
    int (*xFullPathname)(sqlite3_vfs*, const char* name, int size, char* out);
    void* (*xDlOpen)(sqlite3_vfs*, const char* name);
    void (*xDlError)(sqlite3_vfs*, int size, char* message);
    SqliteSyscall (*xDlSym)(sqlite3_vfs*, void* library, const char* symbol);
    void (*xDlClose)(sqlite3_vfs*, void* library);
    int (*xRandomness)(sqlite3_vfs*, int size, char* out);
    int (*xSleep)(sqlite3_vfs*, int microseconds);
    int (*xCurrentTime)(sqlite3_vfs*, double* julianDay);
    int (*xGetLastError)(sqlite3_vfs*, int size, char* message);
    // version 2
    int (*xCurrentTimeInt64)(sqlite3_vfs*, int64_t* julianMs);
    // version 3
    int (*xSetSystemCall)(sqlite3_vfs*, const char* name, SqliteSyscall call);
    SqliteSyscall (*xGetSystemCall)(sqlite3_vfs*, const char* name);
    const char* (*xNextSystemCall)(sqlite3_vfs*, const char* name);
};

namespace {

constexpr int SqliteOpenMainDb = 0x100;
// The files SQLite makes for itself and deletes when done: a temporary
// database, a transient one (sorts that do not fit in memory, DISTINCT,
// materialised views), their journals and statement journals.
constexpr int SqliteOpenTemporary = 0x200 | 0x400 | 0x1000 | 0x2000;
constexpr int SqliteFcntlSizeHint = 5;
constexpr int SqliteFcntlVfsPointer = 27;

// The window starts at this size and doubles with each read that follows
// the last; at its largest, a read is cheap beside SQLite's work on the
// pages it brings, and the buffer stays small beside a connection's cache.
constexpr int FirstWindowBytes = 16 << 10;
constexpr int MostWindowBytes = 256 << 10;

// The bytes SQLite on Windows locks with LockFileEx: the pending and
// reserved bytes and the shared range. Another connection's lock there makes
// any read over them fail, and the system VFS retries such a read with
// sleeps for more than a second; they lie on the one page SQLite never reads.
constexpr int64_t LockBytesStart = 0x40000000;
constexpr int64_t LockBytesEnd = 0x40000200;

// A read that lands at most this far past the last one still counts as
// following it: a table's leaf pages come in order with an interior page
// now and then between them, which SQLite does not read again.
constexpr int64_t MostGapBytes = 64 << 10;

// Each copy of this code registers a VFS of its own, under a name of its
// own: a test program holds one beside the plug-in's, and the engine finds a
// VFS by its name.
char vfsName[48];

// The system's VFS, looked up by its name when the VFS is registered: the
// engine is shared by the whole process, and another module may have made a
// VFS of its own the default, one that can go with that module.
sqlite3_vfs* systemVfs;
sqlite3_vfs readAheadVfs;
bool registered;
// Files open through the VFS: each connection's main database, and the
// temporary files it has open. The VFS stays in the engine's list exactly
// as long as one is open.
int openFiles;
std::atomic<long long> windowReads, servedReads;
// The bytes written to temporary files through any connection of this copy
// of the code, and the most they may reach (0: no bound). SQLite may sort on
// worker threads, which write too.
std::atomic<long long> tempBytesWritten, tempBytesBound;

struct ReadAheadFile {
    sqlite3_file base;
    sqlite3_file* system;  // the system VFS's own file, right after this record
    uint8_t* window;       // MostWindowBytes once a read followed another
    int64_t windowStart;
    int windowBytes;       // bytes of `window` that hold the file's; 0: none
    int nextWindowBytes;
    int64_t lastEnd;       // where the last read SQLite asked for ended
    int64_t fileSize;      // -1 until asked, within a transaction
};

// The system file's record follows ours, aligned as a pointer must be.
constexpr int HeaderBytes = (sizeof(ReadAheadFile) + 15) & ~15;

ReadAheadFile& Of(sqlite3_file* file) { return *reinterpret_cast<ReadAheadFile*>(file); }
sqlite3_file* System(sqlite3_file* file) { return Of(file).system; }
const sqlite3_io_methods& SystemMethods(sqlite3_file* file) { return *System(file)->pMethods; }

// What was read ahead holds only as long as the transaction that read it.
void Forget(sqlite3_file* file)
{
    Of(file).windowBytes = 0;
    Of(file).fileSize = -1;
}

void Unregister()
{
    if (!registered)
        return;
    sqlite.sqlite3_vfs_unregister(&readAheadVfs);
    registered = false;
}

int Close(sqlite3_file* file)
{
    std::free(Of(file).window);
    Of(file).window = nullptr;
    const int result = SystemMethods(file).xClose(System(file));
    // The last file is going, with the last connection: SQLite calls nothing
    // of the VFS once its files are closed, and a connection keeps its own
    // pointer to the VFS rather than finding it by name, so it can be taken
    // out of the list now.
    if (--openFiles == 0)
        Unregister();
    return result;
}

// Reads the window at `offset`, at least `amount` bytes of it. False when it
// cannot: the caller then reads what it asked for alone.
bool FillWindow(ReadAheadFile& file, int amount, int64_t offset)
{
    sqlite3_file* system = file.system;
    if (file.fileSize < 0 && system->pMethods->xFileSize(system, &file.fileSize) != SqliteOk) {
        file.fileSize = -1;
        return false;
    }
    const int bytes = ReadAheadWindowBytes(offset, amount, file.nextWindowBytes, file.fileSize);
    if (bytes == 0)
        return false;
    if (!file.window) {
        file.window = static_cast<uint8_t*>(std::malloc(MostWindowBytes));
        if (!file.window)
            return false;
    }
    ++windowReads;
    if (system->pMethods->xRead(system, file.window, bytes, offset) != SqliteOk) {
        file.windowBytes = 0;
        return false;
    }
    file.windowStart = offset;
    file.windowBytes = bytes;
    file.nextWindowBytes = std::min(file.nextWindowBytes * 2, MostWindowBytes);
    return true;
}

int Read(sqlite3_file* handle, void* out, int amount, int64_t offset)
{
    ReadAheadFile& file = Of(handle);
    const int64_t lastEnd = file.lastEnd;
    file.lastEnd = offset + amount;
    const bool inWindow = file.windowBytes > 0 && offset >= file.windowStart &&
                          offset + amount <= file.windowStart + file.windowBytes;
    if (!inWindow) {
        const bool follows = offset >= lastEnd && offset - lastEnd <= MostGapBytes && amount < MostWindowBytes;
        if (!follows) {
            file.windowBytes = 0;
            file.nextWindowBytes = FirstWindowBytes;
            return SystemMethods(handle).xRead(System(handle), out, amount, offset);
        }
        if (!FillWindow(file, amount, offset))
            return SystemMethods(handle).xRead(System(handle), out, amount, offset);
    }
    ++servedReads;
    std::memcpy(out, file.window + (offset - file.windowStart), static_cast<size_t>(amount));
    return SqliteOk;
}

// Counts `bytes` as written, unless that takes the count past the bound:
// counted before the write, so that writers on two threads cannot both pass.
bool TakeTempBytes(long long bytes)
{
    long long written = tempBytesWritten.load();
    do {
        const long long bound = tempBytesBound.load();
        if (bound > 0 && written + bytes > bound)
            return false;
    } while (!tempBytesWritten.compare_exchange_weak(written, written + bytes));
    return true;
}

// A write that failed stays counted: it may have taken room all the same.
int WriteTemporary(sqlite3_file* file, const void* data, int amount, int64_t offset)
{
    if (!TakeTempBytes(amount))
        return SqliteFull;
    return SystemMethods(file).xWrite(System(file), data, amount, offset);
}

// The sorter asks the system, before each run it writes, to make the file as
// large as the run will make it, which takes the room without a write. Under
// a bound a temporary file grows only by what is written to it, where it is
// counted; the request is a hint, and SQLite works the same without it.
int ControlTemporary(sqlite3_file* file, int op, void* argument)
{
    if (op == SqliteFcntlSizeHint && tempBytesBound.load() > 0)
        return SqliteOk;
    return SystemMethods(file).xFileControl(System(file), op, argument);
}

// Every other call goes on to the system's file. Those that may begin or end
// a transaction, or change the file, first drop what was read ahead.
template <auto Method, bool EndsWindow, typename Result, typename... Args>
Result PassOn(sqlite3_file* file, Args... args)
{
    if constexpr (EndsWindow)
        Forget(file);
    return (SystemMethods(file).*Method)(System(file), args...);
}

// One table per version of the system's methods: SQLite asks a file's
// version before it uses the methods of a later one.
constexpr sqlite3_io_methods MethodsOfVersion(int version)
{
    using M = sqlite3_io_methods;
    sqlite3_io_methods methods{};
    methods.iVersion = version;
    methods.xClose = Close;
    methods.xRead = Read;
    methods.xWrite = PassOn<&M::xWrite, true>;
    methods.xTruncate = PassOn<&M::xTruncate, true>;
    methods.xSync = PassOn<&M::xSync, true>;
    methods.xFileSize = PassOn<&M::xFileSize, false>;
    methods.xLock = PassOn<&M::xLock, true>;
    methods.xUnlock = PassOn<&M::xUnlock, true>;
    methods.xCheckReservedLock = PassOn<&M::xCheckReservedLock, false>;
    methods.xFileControl = PassOn<&M::xFileControl, true>;
    methods.xSectorSize = PassOn<&M::xSectorSize, false>;
    methods.xDeviceCharacteristics = PassOn<&M::xDeviceCharacteristics, false>;
    if (version >= 2) {
        methods.xShmMap = PassOn<&M::xShmMap, true>;
        methods.xShmLock = PassOn<&M::xShmLock, true>;
        methods.xShmBarrier = PassOn<&M::xShmBarrier, true>;
        methods.xShmUnmap = PassOn<&M::xShmUnmap, true>;
    }
    if (version >= 3) {
        methods.xFetch = PassOn<&M::xFetch, false>;
        methods.xUnfetch = PassOn<&M::xUnfetch, false>;
    }
    return methods;
}
constexpr sqlite3_io_methods methods[] = {MethodsOfVersion(1), MethodsOfVersion(2), MethodsOfVersion(3)};

// A temporary file is read as SQLite asks: what it reads back it wrote just
// before, and the system still holds that in its cache. Its writes are
// counted. Its other calls are a main database's: what they drop of a window
// read ahead, it never has.
constexpr sqlite3_io_methods TemporaryMethodsOfVersion(int version)
{
    using M = sqlite3_io_methods;
    sqlite3_io_methods methods = MethodsOfVersion(version);
    methods.xRead = PassOn<&M::xRead, false>;
    methods.xWrite = WriteTemporary;
    methods.xFileControl = ControlTemporary;
    return methods;
}
constexpr sqlite3_io_methods temporaryMethods[] = {TemporaryMethodsOfVersion(1), TemporaryMethodsOfVersion(2),
                                                   TemporaryMethodsOfVersion(3)};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* handle, int flags, int* outFlags)
{
    // Journals, WAL files and super-journals are the system's alone, in our
    // space: a read connection writes none of them.
    const bool temporary = flags & SqliteOpenTemporary;
    if (!(flags & SqliteOpenMainDb) && !temporary)
        return systemVfs->xOpen(systemVfs, name, handle, flags, outFlags);
    ReadAheadFile& file = Of(handle);
    file = ReadAheadFile{};
    file.system = reinterpret_cast<sqlite3_file*>(reinterpret_cast<uint8_t*>(handle) + HeaderBytes);
    file.system->pMethods = nullptr;
    file.nextWindowBytes = FirstWindowBytes;
    file.fileSize = -1;
    const int result = systemVfs->xOpen(systemVfs, name, file.system, flags, outFlags);
    // On failure SQLite still calls xClose when pMethods is set, so it is
    // set only when the system's file needs closing too.
    const sqlite3_io_methods* own = file.system->pMethods;
    if (!own)
        return result;
    const int version = std::clamp(own->iVersion, 1, 3);
    handle->pMethods = temporary ? &temporaryMethods[version - 1] : &methods[version - 1];
    ++openFiles;
    return result;
}

// The VFS's other calls are the system VFS's own.
template <auto Method, typename Result, typename... Args>
Result ToSystemVfs(sqlite3_vfs*, Args... args)
{
    return (systemVfs->*Method)(systemVfs, args...);
}

bool Register()
{
    if (registered)
        return true;
    if (!sqlite.sqlite3_vfs_find || !sqlite.sqlite3_vfs_register || !sqlite.sqlite3_vfs_unregister)
        return false;
    // Wrapping the default would wrap whatever another module put there.
    const char* systemName = SystemVfsName();
    systemVfs = sqlite.sqlite3_vfs_find(systemName);
    if (!systemVfs || systemVfs->iVersion < 1 || systemVfs->szOsFile <= 0)
        return false;
    readAheadVfs = sqlite3_vfs{};
    readAheadVfs.iVersion = std::min(systemVfs->iVersion, 2);
    readAheadVfs.szOsFile = HeaderBytes + std::max<int>(systemVfs->szOsFile, sizeof(ReadAheadFile));
    readAheadVfs.mxPathname = systemVfs->mxPathname;
    std::snprintf(vfsName, sizeof vfsName, "%s%p", ReadAheadVfsPrefix, static_cast<void*>(&readAheadVfs));
    readAheadVfs.zName = vfsName;
    readAheadVfs.xOpen = Open;
    using V = sqlite3_vfs;
    readAheadVfs.xDelete = ToSystemVfs<&V::xDelete>;
    readAheadVfs.xAccess = ToSystemVfs<&V::xAccess>;
    readAheadVfs.xFullPathname = ToSystemVfs<&V::xFullPathname>;
    readAheadVfs.xDlOpen = ToSystemVfs<&V::xDlOpen>;
    readAheadVfs.xDlError = ToSystemVfs<&V::xDlError>;
    readAheadVfs.xDlSym = ToSystemVfs<&V::xDlSym>;
    readAheadVfs.xDlClose = ToSystemVfs<&V::xDlClose>;
    readAheadVfs.xRandomness = ToSystemVfs<&V::xRandomness>;
    readAheadVfs.xSleep = ToSystemVfs<&V::xSleep>;
    readAheadVfs.xCurrentTime = ToSystemVfs<&V::xCurrentTime>;
    readAheadVfs.xGetLastError = ToSystemVfs<&V::xGetLastError>;
    if (readAheadVfs.iVersion >= 2 && systemVfs->xCurrentTimeInt64)
        readAheadVfs.xCurrentTimeInt64 = ToSystemVfs<&V::xCurrentTimeInt64>;
    else
        readAheadVfs.iVersion = 1;
    if (sqlite.sqlite3_vfs_register(&readAheadVfs, 0) != SqliteOk)
        return false;
    registered = true;
    return true;
}

}  // namespace

int ReadAheadWindowBytes(int64_t offset, int amount, int wanted, int64_t fileSize)
{
    // The end of the file, and any read past it, is left to the system.
    const int64_t left = fileSize - offset;
    if (amount <= 0 || left < amount)
        return 0;
    // The lock-byte page is read only as SQLite asks for it (it never does
    // in a sound file), and a window stops short of it.
    if (offset < LockBytesEnd && offset + amount > LockBytesStart)
        return 0;
    int64_t bytes = std::min<int64_t>({std::max(wanted, amount), left, MostWindowBytes});
    if (offset < LockBytesStart)
        bytes = std::min(bytes, LockBytesStart - offset);
    return static_cast<int>(bytes);
}

int OpenReadAhead(const char* pathUtf8, sqlite3** db, int flags)
{
    if (!Register())
        return sqlite.sqlite3_open_v2(pathUtf8, db, flags, SystemVfsName());
    const int result = sqlite.sqlite3_open_v2(pathUtf8, db, flags, vfsName);
    // An open that failed before the file was opened leaves nothing to
    // unregister the VFS when it closes.
    if (openFiles == 0)
        Unregister();
    return result;
}

bool ReadAheadVfsRegistered() { return registered; }

void UnregisterReadAheadVfs()
{
    // Only reached with connections still open if their closing failed: the
    // module is going either way, and its VFS must not stay in the list.
    Unregister();
}

ReadAheadCounts ReadAheadCounted() { return {windowReads.load(), servedReads.load()}; }

void SetTempWriteBound(int64_t bytes)
{
    tempBytesWritten = 0;
    tempBytesBound = std::max<int64_t>(bytes, 0);
}

void ClearTempWriteBound() { tempBytesBound = 0; }

int64_t TempBytesWritten() { return tempBytesWritten.load(); }

namespace {

long long PragmaNumber(sqlite3* db, const char* sql)
{
    Statement statement;
    if (!Prepare(statement, db, sql) || sqlite.sqlite3_step(statement.handle) != SqliteRow)
        return -1;
    return sqlite.sqlite3_column_int64(statement.handle, 0);
}

// An engine built to keep temporary data in memory does so whatever the
// connection asks, though it reads back what was asked.
bool EngineKeepsTempDataInMemory(sqlite3* db)
{
    Statement statement;
    if (!Prepare(statement, db, "PRAGMA compile_options"))
        return false;
    while (sqlite.sqlite3_step(statement.handle) == SqliteRow) {
        const auto* option = sqlite.sqlite3_column_text(statement.handle, 0);
        if (option && std::strcmp(reinterpret_cast<const char*>(option), "TEMP_STORE=3") == 0)
            return true;
    }
    return false;
}

bool ReadsThroughReadAhead(sqlite3* db)
{
    sqlite3_vfs* vfs = nullptr;
    return registered && sqlite.sqlite3_file_control &&
           sqlite.sqlite3_file_control(db, "main", SqliteFcntlVfsPointer, &vfs) == SqliteOk && vfs == &readAheadVfs;
}

}  // namespace

bool KeepTempDataInCountedFiles(sqlite3* db)
{
    if (!ReadsThroughReadAhead(db))
        return false;
    Statement set;
    if (PrepareCode(set, db, "PRAGMA temp_store=FILE") != SqliteOk || sqlite.sqlite3_step(set.handle) != SqliteDone)
        return false;
    Finalize(set);
    return PragmaNumber(db, "PRAGMA temp_store") == 1 && !EngineKeepsTempDataInMemory(db);
}

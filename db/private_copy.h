// A database that another program holds, read from a copy of the viewer's own.
//
// Programs that keep their database open (browsers, mail and chat clients)
// often hold an exclusive lock on it, and a writer that stopped in the middle
// of a transaction leaves a journal that only a writable connection may roll
// back. Neither can be read through a read-only connection. A copy of the
// file and its journal or WAL, made into a private folder under the user's
// temporary folder, can: SQLite recovers it there, in the viewer's own file,
// and the original is only ever opened for reading, shared for read, write
// and delete, so that its program is never disturbed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct sqlite3;

// The code of db's last failure: the extended code where the library tells
// it, else `result` as the call returned it.
int FailureCode(sqlite3* db, int result);

// A read that failed with this code (FailureCode) can be made on a copy:
// another program holds the file, or it needs a recovery that a read-only
// connection may not make.
bool CopyCanRead(int code);

// What PRAGMA quick_check found of a copy. It runs once the copy's first
// entry is shown, as the last stage of that entry's load.
enum class CopyCheck : uint8_t {
    Due,         // not run yet, or stopped by another entry or file asked for meanwhile
    Sound,       // no fault found
    Faulty,      // a fault found, or the copy could not be recovered
    NotChecked,  // the user stopped it, or the load before it (Esc)
};

// A copy on disk, owning its folder: the folder and every file in it go when
// the copy does. Whoever reads it closes the connection first, since an open
// file cannot be deleted.
struct PrivateCopy {
    std::wstring folder;   // empty: no copy
    std::string path;      // UTF-8, the copied database
    SYSTEMTIME madeAt{};   // local time at which the copy was finished
    bool steady = false;   // the file stood still while it was copied
    CopyCheck check = CopyCheck::Due;

    PrivateCopy() = default;
    PrivateCopy(PrivateCopy&& other) noexcept;
    PrivateCopy& operator=(PrivateCopy&& other) noexcept;
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    ~PrivateCopy();
    bool Exists() const { return !folder.empty(); }
    // A copy of a file that changed under it is taken as possibly torn
    // whatever quick_check would say, so it is never checked.
    bool CheckDue() const { return Exists() && steady && check == CopyCheck::Due; }
};

enum class CopyEnd {
    Made,      // the copy is open: read-only and recovered, its check still due
    Stopped,   // the watch asked to stop
    TooLarge,  // more than the temporary volume can spare
    Failed,    // a file could not be read or written; error says why
};

struct CopyOutcome {
    CopyEnd end = CopyEnd::Failed;
    uint64_t bytes = 0;  // TooLarge: what the copy would take
    std::wstring error;  // Failed: the system's or SQLite's message
};

// Asked after every chunk copied and, while the copy is recovered, from
// inside SQLite now and then. Answering true stops the copy.
struct CopyWatch {
    bool (*look)(void* context, uint64_t bytesCopied) = nullptr;
    void* context = nullptr;
};

// Copies the database at pathUtf8 and its -journal or -wal (never the -shm)
// into a new private folder, again while the file changed under the copy, a
// few times; recovers the copy, and opens it read-only into *db. Anything
// but Made leaves no folder and no connection behind.
CopyOutcome MakePrivateCopy(const std::string& pathUtf8, const CopyWatch& watch, PrivateCopy& copy, sqlite3** db);

// Asked now and then from inside SQLite while a copy is checked. Answering
// true stops the check.
struct CheckWatch {
    bool (*look)(void* context) = nullptr;
    void* context = nullptr;
};

// Runs PRAGMA quick_check on db, a connection to a private copy that no
// statement reads now: Sound or Faulty, or Due when the watch stopped it.
// On a large file it takes seconds (it reads every page), which is why it
// comes after the copy's first rows rather than before them.
CopyCheck CheckPrivateCopy(sqlite3* db, const CheckWatch& watch);

// Deletes the private folders that a process which ended without deleting
// its own left behind, as their names tell: a running process's copy, which
// may be in use, is never touched. A folder named as earlier versions named
// them goes once it is a day old.
void SweepStalePrivateCopies();

// The temporary folder's volume: what it has free for this user, and its
// size.
struct VolumeSpace {
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};

// Tests play a fuller or a smaller temporary volume with it; a size of 0
// means the volume's own.
extern VolumeSpace privateCopySpace;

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

// A copy on disk, owning its folder: the folder and every file in it go when
// the copy does. Whoever reads it closes the connection first, since an open
// file cannot be deleted.
struct PrivateCopy {
    std::wstring folder;   // empty: no copy
    std::string path;      // UTF-8, the copied database
    SYSTEMTIME madeAt{};   // local time at which the copy was finished
    bool trusted = false;  // the file stood still while it was copied, and quick_check found the copy sound

    PrivateCopy() = default;
    PrivateCopy(PrivateCopy&& other) noexcept;
    PrivateCopy& operator=(PrivateCopy&& other) noexcept;
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    ~PrivateCopy();
    bool Exists() const { return !folder.empty(); }
};

enum class CopyEnd {
    Made,      // the copy is open: read-only, recovered and checked
    Stopped,   // the watch asked to stop
    TooLarge,  // more than the temporary volume can spare
    Failed,    // a file could not be read or written; error says why
};

struct CopyOutcome {
    CopyEnd end = CopyEnd::Failed;
    uint64_t bytes = 0;  // TooLarge: what the copy would take
    std::wstring error;  // Failed: the system's or SQLite's message
};

// Asked after every chunk copied and, while the copy is checked, from inside
// SQLite now and then. Answering true stops the copy.
struct CopyWatch {
    bool (*look)(void* context, uint64_t bytesCopied) = nullptr;
    void* context = nullptr;
};

// Copies the database at pathUtf8 and its -journal or -wal (never the -shm)
// into a new private folder, again while the file changed under the copy, a
// few times; recovers and checks the copy, and opens it read-only into *db.
// Anything but Made leaves no folder and no connection behind.
CopyOutcome MakePrivateCopy(const std::string& pathUtf8, const CopyWatch& watch, PrivateCopy& copy, sqlite3** db);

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

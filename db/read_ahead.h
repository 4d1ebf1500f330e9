// Reading a database file's pages ahead while SQLite walks them in order.
//
// SQLite reads the database file one page per call, and a table scan reads
// every page. Each read is a call into the system: under Wine a round trip to
// its server, which made more than half of the plain SQLite loop over our
// benchmark table. The read connections therefore open the file through a
// VFS of our own in front of the system's default one: while SQLite's reads
// follow each other in the file, it reads a window that doubles from four
// pages up to a few hundred kilobytes, and serves the next pages from it.
// Reads out of order go straight through and start the window over, so an
// index lookup never pays for pages it does not want.
//
// The pages read ahead are served only within the transaction that read
// them: any lock change, write, sync or shared-memory call (every read
// transaction begins with one, in WAL mode as in rollback mode) drops them.
// A transaction's own locks are what keep the pages it reads from changing,
// so SQLite sees exactly the bytes its own reads would have returned.
//
// Only files opened as main databases are read ahead; journals and WAL files
// go straight to the system's VFS. Temporary files (a sort too large for
// memory writes one as large as its rows) go through it too, so that what
// they write can be bounded: nothing else, neither the memory limit nor a
// check of the free space, keeps them from filling the disk.
#pragma once

#include <cstdint>

struct sqlite3;

// Opens a connection on pathUtf8 (flags as sqlite3_open_v2 takes them)
// through the read-ahead VFS, which wraps the system's own VFS. The VFS is in
// the engine's list from the first such open until the last of these
// connections is closed. Without the engine's VFS calls, or when the VFS
// cannot be registered, the connection reads through the system's VFS alone.
int OpenReadAhead(const char* pathUtf8, sqlite3** db, int flags);

// The names of the VFS begin with this: one per copy of this code.
inline constexpr char ReadAheadVfsPrefix[] = "tessaline-read-ahead-";

// Takes the VFS out of the engine's list before the plug-in's code is
// unloaded, should a connection opened through it have failed to close:
// the engine stays loaded and would otherwise keep pointers into it.
void UnregisterReadAheadVfs();

// Bounds the bytes written to temporary files through any connection opened
// with OpenReadAhead, from now on: a write that would take them past `bytes`
// fails with SQLITE_FULL, and so does the statement that made it. 0: no
// bound. The count starts again from 0 either way.
void SetTempWriteBound(int64_t bytes);
// No bound from now on; the count stays, so that what a sort wrote under
// its bound can be read after it.
void ClearTempWriteBound();
// The bytes written to temporary files since the bound was last set or
// cleared: never more than the bound.
int64_t TempBytesWritten();

// Makes a connection opened with OpenReadAhead keep what it sets aside for a
// statement (sorts, DISTINCT, temporary tables) in temporary files, where
// the bound above sees it, rather than in memory, where it would not. False
// when that does not hold: the connection does not read through the VFS, it
// is within a transaction that already holds temporary data, or the engine
// is built to keep such data in memory whatever a connection asks.
bool KeepTempDataInCountedFiles(sqlite3* db);

// Tests: the bytes of the window read ahead at `offset` for a read of
// `amount` bytes, when the window would hold `wanted` bytes: 0 when no window
// is read and the read goes alone. The windows never reach SQLite's lock
// bytes at 0x40000000-0x400001FF.
int ReadAheadWindowBytes(int64_t offset, int amount, int wanted, int64_t fileSize);
bool ReadAheadVfsRegistered();

// Tests: how many reads went to the system's VFS for windows read ahead,
// and how many SQLite asked for were served from one. Counted per process.
struct ReadAheadCounts {
    long long windowReads = 0;
    long long servedReads = 0;
};
ReadAheadCounts ReadAheadCounted();

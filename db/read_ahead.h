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
// Only files opened as main databases are read ahead; journals, WAL files and
// temporary files go straight to the system's VFS.
#pragma once

// The name to open the read connections with, registering the VFS on first
// use; null when the engine lacks the calls, or registering fails: the
// system's default VFS is then used as before.
const char* ReadAheadVfsName();

// Takes the VFS back out of the engine's list before the plug-in's code is
// unloaded: the engine stays loaded and would otherwise keep pointers into
// it. Every connection opened through it must be closed by then.
void UnregisterReadAheadVfs();

// Tests: how many reads went to the system's VFS for windows read ahead,
// and how many SQLite asked for were served from one. Counted per process.
struct ReadAheadCounts {
    long long windowReads = 0;
    long long servedReads = 0;
};
ReadAheadCounts ReadAheadCounted();

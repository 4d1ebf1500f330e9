// The engine is the system's, shared by every module in the host's process:
// another module may put a VFS of its own in front as the default, and take
// it away again before it unloads. The viewer reads through the system's own
// VFS all the same, and its own VFS stays in the engine's list only while a
// connection of the viewer's uses it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"
#include "viewer/instance.h"

namespace {

// Another module's VFS: in front of the system's, counting every call, and
// failing every call once it has been taken out of the engine's list, as
// code that is about to be unloaded would.
struct ForeignVfs {
    sqlite3_vfs vfs{};
    sqlite3_vfs* system = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
};
ForeignVfs foreign;

bool Enter()
{
    ++foreign.calls;
    return !foreign.gone;
}

int ForeignOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    if (!Enter())
        return SQLITE_IOERR;
    return foreign.system->xOpen(foreign.system, name, file, flags, outFlags);
}

int ForeignDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    if (!Enter())
        return SQLITE_IOERR;
    return foreign.system->xDelete(foreign.system, name, syncDir);
}

int ForeignAccess(sqlite3_vfs*, const char* name, int flags, int* result)
{
    if (!Enter())
        return SQLITE_IOERR;
    return foreign.system->xAccess(foreign.system, name, flags, result);
}

int ForeignFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    if (!Enter())
        return SQLITE_IOERR;
    return foreign.system->xFullPathname(foreign.system, name, size, out);
}

int ForeignRandomness(sqlite3_vfs*, int size, char* out)
{
    if (!Enter())
        return 0;
    return foreign.system->xRandomness(foreign.system, size, out);
}

int ForeignSleep(sqlite3_vfs*, int microseconds)
{
    if (!Enter())
        return 0;
    return foreign.system->xSleep(foreign.system, microseconds);
}

int ForeignCurrentTime(sqlite3_vfs*, double* now)
{
    if (!Enter())
        return SQLITE_IOERR;
    return foreign.system->xCurrentTime(foreign.system, now);
}

int ForeignGetLastError(sqlite3_vfs*, int size, char* out)
{
    if (!Enter())
        return SQLITE_IOERR;
    return foreign.system->xGetLastError(foreign.system, size, out);
}

// The names of the VFSs in the engine's list, the default first.
std::vector<std::string> VfsNames()
{
    std::vector<std::string> names;
    for (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs; vfs = vfs->pNext)
        names.emplace_back(vfs->zName);
    return names;
}

int ReadAheadVfsCount()
{
    int count = 0;
    for (const std::string& name : VfsNames())
        count += name.rfind("tessaline-read-ahead-", 0) == 0;
    return count;
}

TEST(ForeignVfs, TheViewerReadsThroughTheSystemsVfsAndLeavesTheListAsItFoundIt)
{
    TempDir dir;
    const std::wstring path = dir.File(L"shared.db");
    MakeDatabase(path, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three');");
    ASSERT_NE(LoadPlugin().ListLoadW, nullptr);

    foreign.system = sqlite3_vfs_find("win32");
    ASSERT_NE(foreign.system, nullptr);
    foreign.vfs.iVersion = 1;
    foreign.vfs.szOsFile = foreign.system->szOsFile;
    foreign.vfs.mxPathname = foreign.system->mxPathname;
    foreign.vfs.zName = "another-modules-vfs";
    foreign.vfs.xOpen = ForeignOpen;
    foreign.vfs.xDelete = ForeignDelete;
    foreign.vfs.xAccess = ForeignAccess;
    foreign.vfs.xFullPathname = ForeignFullPathname;
    foreign.vfs.xRandomness = ForeignRandomness;
    foreign.vfs.xSleep = ForeignSleep;
    foreign.vfs.xCurrentTime = ForeignCurrentTime;
    foreign.vfs.xGetLastError = ForeignGetLastError;
    ASSERT_EQ(sqlite3_vfs_register(&foreign.vfs, 1), SQLITE_OK);
    ASSERT_EQ(VfsNames().at(0), "another-modules-vfs");
    EXPECT_EQ(ReadAheadVfsCount(), 0);

    {
        OpenViewer first(path);
        ASSERT_NE(first.window, nullptr);
        EXPECT_EQ(ItemCount(first.viewer().grid), 3);
        EXPECT_EQ(ReadAheadVfsCount(), 1) << "a connection reads through the viewer's VFS";

        // The other module goes; its code would be gone with it.
        ASSERT_EQ(sqlite3_vfs_unregister(&foreign.vfs), SQLITE_OK);
        foreign.gone = true;

        OpenViewer second(path);
        ASSERT_NE(second.window, nullptr) << "the second open went through the other module's VFS";
        ASSERT_EQ(ItemCount(second.viewer().grid), 3);
        EXPECT_EQ(ItemText(second.viewer().grid, 2, 2), L"three");
        EXPECT_EQ(ReadAheadVfsCount(), 1);
    }
    EXPECT_EQ(foreign.calls, 0) << "the viewer called into another module's VFS";
    // With the last viewer closed, its VFS is out of the list, and the
    // system's is the default again.
    EXPECT_EQ(ReadAheadVfsCount(), 0);
    EXPECT_EQ(VfsNames().at(0), "win32");
}

}  // namespace

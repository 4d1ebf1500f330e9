// What the host sees of the plug-in before any viewer exists: the detect
// string it matches files against, and which files ListLoad and ListLoadW
// take.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/viewer.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

const std::string ExpectedDetectString =
    "EXT=\"SQLITE\" | EXT=\"SQLITE3\" | EXT=\"DB\" | EXT=\"DB3\" | EXT=\"S3DB\" | EXT=\"SDB\" | "
    "([0]=\"S\" & [1]=\"Q\" & [2]=\"L\" & [3]=\"i\" & [4]=\"t\" & [5]=\"e\" & [6]=\" \" & [7]=\"f\")";

TEST(DetectString, IsTheFullStringInABigBuffer)
{
    ASSERT_EQ(ExpectedDetectString.size(), 158u);
    std::vector<char> buffer(1024, '\x7F');
    LoadPlugin().ListGetDetectString(buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(std::string(buffer.data()), ExpectedDetectString);
}

// The host may hand a small buffer: the string is cut to size - 1 characters,
// always terminated, and nothing at or past `size` is written.
TEST(DetectString, IsCutToTheBufferAndNeverOverruns)
{
    const int guard = 16;
    for (int size : {0, 1, 2, 10, 157, 158, 159, 160, 500}) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::vector<char> buffer(static_cast<size_t>(size + guard), '\x7F');
        LoadPlugin().ListGetDetectString(buffer.data(), size);
        if (size > 0) {
            const size_t kept = std::min<size_t>(ExpectedDetectString.size(), static_cast<size_t>(size) - 1);
            EXPECT_EQ(std::string(buffer.data(), kept), ExpectedDetectString.substr(0, kept));
            EXPECT_EQ(buffer[kept], '\0');
        }
        for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '\x7F') << "byte " << i << " written";
    }
}

// ---- which files are taken ----------------------------------------------------

const char Signature[17] = "SQLite format 3";  // the 16th byte is its zero

enum class Content { Database, HeaderOnly, Bytes, ChangedDatabase, Missing };

struct FileCase {
    const char* name;
    const wchar_t* fileName;
    Content content;
    std::string bytes;    // Content::Bytes
    size_t changeAt = 0;  // Content::ChangedDatabase: this byte of a real database...
    char changeTo = 0;    // ...becomes this
    bool accepted;
};

// A real database holding one known row, so that an accepted file shows it.
void MakeOneRowDatabase(const std::wstring& path)
{
    MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES ('the row');");
}

void MakeFile(const FileCase& c, const std::wstring& path)
{
    switch (c.content) {
    case Content::Database:
        MakeOneRowDatabase(path);
        break;
    case Content::HeaderOnly:
        WriteBytes(path, std::string(Signature, 16));
        break;
    case Content::Bytes:
        WriteBytes(path, c.bytes);
        break;
    case Content::ChangedDatabase: {
        MakeOneRowDatabase(path);
        std::string bytes = ReadBytes(path);
        ASSERT_GT(bytes.size(), c.changeAt);
        bytes[c.changeAt] = c.changeTo;
        WriteBytes(path, bytes);
        break;
    }
    case Content::Missing:
        break;
    }
}

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileAcceptanceTest : public testing::TestWithParam<FileCase> {};

TEST_P(FileAcceptanceTest, ThroughListLoadWAndListLoad)
{
    const FileCase& c = GetParam();
    TempDir dir;
    const std::wstring path = dir.File(c.fileName);
    MakeFile(c, path);
    ASSERT_FALSE(HasFatalFailure());

    const Plugin& plugin = LoadPlugin();
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "ListLoadW" : "ListLoad");
        ListerWindow lister;
        std::wstring widePath = path;
        std::string ansiPath = ToAnsi(path);
        HWND window = wide ? plugin.ListLoadW(lister.hwnd, widePath.data(), 0)
                           : plugin.ListLoad(lister.hwnd, ansiPath.data(), 0);
        EXPECT_EQ(window != nullptr, c.accepted);
        if (!window)
            continue;
        PumpMessages();
        EXPECT_EQ(GetParent(window), lister.hwnd);
        if (c.content == Content::Database) {
            HWND grid = InstanceOf(window)->grid;
            EXPECT_EQ(ItemCount(grid), 1);
            EXPECT_EQ(ItemText(grid, 0, 1), L"the row");
        }
        plugin.ListCloseWindow(window);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileAcceptanceTest,
    testing::Values(
        FileCase{"DatabaseWithDbExtension", L"plain.db", Content::Database, {}, 0, 0, true},
        FileCase{"DatabaseWithTxtExtension", L"notes.txt", Content::Database, {}, 0, 0, true},
        FileCase{"DatabaseWithoutExtension", L"noextension", Content::Database, {}, 0, 0, true},
        // Exactly the 16 header bytes: the check reads no further.
        FileCase{"JustTheSixteenHeaderBytes", L"header.bin", Content::HeaderOnly, {}, 0, 0, true},
        FileCase{"HeaderTextWithoutItsZeroByte", L"short.db", Content::Bytes, "SQLite format 3", 0, 0, false},
        FileCase{"EmptyFile", L"empty.db", Content::Bytes, "", 0, 0, false},
        FileCase{"SixteenthByteNotZero", L"last.db", Content::ChangedDatabase, {}, 15, ' ', false},
        FileCase{"FirstByteDiffers", L"first.sqlite", Content::ChangedDatabase, {}, 0, 's', false},
        FileCase{"DbFileThatIsText", L"text.db", Content::Bytes,
                 "This file merely has a database's extension; it holds plain text.", 0, 0, false},
        // The host's detect string lets through anything starting "SQLite f".
        FileCase{"OtherFormatSharingTheFirstEightBytes", L"other.db", Content::Bytes,
                 std::string("SQLite format 2") + '\0' + " and more bytes after the header", 0, 0, false},
        FileCase{"MissingFile", L"missing.db", Content::Missing, {}, 0, 0, false}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// ---- files held open by another program ----------------------------------------

struct OpenHandle {
    HANDLE handle;
    OpenHandle(const std::wstring& path, DWORD access)
        : handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OpenHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Another program that has the file open for writing, or even for deleting,
// shares it with readers; the header check must ask for no more than that.
TEST(SignatureCheck, SucceedsWhileAnotherHandleHoldsTheFile)
{
    TempDir dir;
    const std::wstring path = dir.File(L"busy.db");
    MakeOneRowDatabase(path);
    const std::string pathUtf8 = Narrow(path);

    for (DWORD access : {DWORD(GENERIC_READ | GENERIC_WRITE), DWORD(GENERIC_READ | GENERIC_WRITE | DELETE)}) {
        SCOPED_TRACE("access " + std::to_string(access));
        OpenHandle other(path, access);
        ASSERT_NE(other.handle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(HasSqliteSignature(pathUtf8));
    }
}

TEST(SignatureCheck, ListLoadWTakesAFileOpenForWritingElsewhere)
{
    TempDir dir;
    const std::wstring path = dir.File(L"busy.db");
    MakeOneRowDatabase(path);
    OpenHandle other(path, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(other.handle, INVALID_HANDLE_VALUE);

    OpenViewer open(path);
    ASSERT_NE(open.window, nullptr);
    EXPECT_EQ(ItemText(open.viewer().grid, 0, 1), L"the row");
}

// The check must not leave the file open: afterwards it can be deleted.
TEST(SignatureCheck, ReleasesTheFile)
{
    TempDir dir;
    const std::wstring path = dir.File(L"released.db");
    MakeOneRowDatabase(path);
    ASSERT_TRUE(HasSqliteSignature(Narrow(path)));
    EXPECT_TRUE(FileIsFree(path)) << "the file is still held";
}

}  // namespace

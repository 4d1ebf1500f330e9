// The life of a viewer: its window in the host's Lister window, switching it
// to another file, several viewers side by side, and closing.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "support/harness.h"
#include "viewer/instance.h"

namespace {

const char FirstDatabase[] =
    "CREATE TABLE alpha(n, word);"
    "INSERT INTO alpha VALUES (3, 'cherry'), (1, 'apple'), (2, 'banana');"
    "CREATE TABLE beta(x); INSERT INTO beta VALUES ('only beta');";

const char SecondDatabase[] =
    "CREATE TABLE gamma(k, v);"
    "INSERT INTO gamma VALUES ('g1', 10), ('g2', 20), ('g3', 30), ('g4', 40);"
    "CREATE VIEW delta AS SELECT k FROM gamma;";

// The table list: the entries, then the item that asks for a query.
const std::vector<std::wstring> FirstCatalogue = {L"[table] alpha", L"[table] beta", L"[schema] sqlite_master",
                                                  L"SQL query..."};
const std::vector<std::wstring> SecondCatalogue = {L"[table] gamma", L"[view] delta", L"[schema] sqlite_master",
                                                   L"SQL query..."};

// Every cell the grid hands out, row by row, "#" column included.
std::vector<std::vector<std::wstring>> GridTexts(HWND grid)
{
    std::vector<std::vector<std::wstring>> texts;
    const int columns = HeaderCount(grid);
    for (int item = 0; item < ItemCount(grid); ++item) {
        std::vector<std::wstring> row;
        for (int column = 0; column < columns; ++column)
            row.push_back(ItemText(grid, item, column));
        texts.push_back(row);
    }
    return texts;
}

int ComboSelection(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }

// What a user can see of a viewer, and the state behind it that has no
// visible form.
struct ViewerSnapshot {
    std::string filePath;
    sqlite3* readDb;
    std::vector<std::wstring> comboItems;
    int comboSelection;
    int currentEntry;
    std::vector<std::vector<std::wstring>> cells;
    int sortColumn;
    bool sortAscending;
    int selRow;
    int selColumn;
    std::wstring status;

};

void ExpectSame(const ViewerSnapshot& now, const ViewerSnapshot& before)
{
    EXPECT_EQ(now.filePath, before.filePath);
    EXPECT_EQ(now.readDb, before.readDb);
    EXPECT_EQ(now.comboItems, before.comboItems);
    EXPECT_EQ(now.comboSelection, before.comboSelection);
    EXPECT_EQ(now.currentEntry, before.currentEntry);
    EXPECT_EQ(now.cells, before.cells);
    EXPECT_EQ(now.sortColumn, before.sortColumn);
    EXPECT_EQ(now.sortAscending, before.sortAscending);
    EXPECT_EQ(now.selRow, before.selRow);
    EXPECT_EQ(now.selColumn, before.selColumn);
    EXPECT_EQ(Narrow(now.status), Narrow(before.status));
}

ViewerSnapshot Snapshot(HWND window)
{
    const ViewerInstance& viewer = *InstanceOf(window);
    return {viewer.filePath,  viewer.readDb,     ComboItems(viewer.tableCombo), ComboSelection(viewer.tableCombo),
            viewer.currentEntry, GridTexts(viewer.grid), viewer.sortColumn, viewer.sortAscending,
            viewer.selRow, viewer.selColumn, WindowText(viewer.statusLine)};
}

int LoadNextW(HWND window, const std::wstring& path)
{
    std::wstring copy = path;
    return LoadPlugin().ListLoadNextW(GetParent(window), window, copy.data(), 0);
}

int LoadNextAnsi(HWND window, const std::wstring& path)
{
    std::string copy = ToAnsi(path);
    return LoadPlugin().ListLoadNext(GetParent(window), window, copy.data(), 0);
}

// ---- the viewer window ------------------------------------------------------

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// A folder and file name outside ASCII: the path must reach SQLite as UTF-8
// and the file system as the same UTF-16 it came in as.
TEST(ViewerWindow, IsAChildFillingTheListerAndHoldsTheViewer)
{
    TempDir dir;
    const std::wstring folderName = L"D\x00FC" L"sseldorf-\x65E5\x672C";
    const std::wstring folder = dir.File(folderName);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring path = folder + L"\\Gr\x00FC\x00DF" L"e-\x30C7\x30FC\x30BF.db";
    MakeDatabase(path, FirstDatabase);

    {
        OpenViewer open(path, 640, 480);
        ASSERT_NE(open.window, nullptr);
        HWND window = open.window;
        EXPECT_EQ(ClassName(window), L"TessalineLister");
        EXPECT_EQ(GetParent(window), open.lister.hwnd);
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        const LONG_PTR wanted = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
        EXPECT_EQ(style & wanted, wanted);
        EXPECT_TRUE(IsWindowVisible(window));

        RECT client{};
        GetClientRect(open.lister.hwnd, &client);
        RECT placed = ChildRect(window);
        EXPECT_EQ(placed.left, 0);
        EXPECT_EQ(placed.top, 0);
        EXPECT_EQ(placed.right, client.right);
        EXPECT_EQ(placed.bottom, client.bottom);

        auto* viewer = reinterpret_cast<ViewerInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->window, window);
        EXPECT_NE(viewer->readDb, nullptr);
        EXPECT_EQ(viewer->writeDb, nullptr);
        const std::string expectedPath = Narrow(dir.path) +
                                         "\\D\xC3\xBCsseldorf-\xE6\x97\xA5\xE6\x9C\xAC"
                                         "\\Gr\xC3\xBC\xC3\x9F" "e-\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.db";
        EXPECT_EQ(viewer->filePath, expectedPath);

        for (HWND control : {viewer->tableCombo, viewer->grid, viewer->statusLine, viewer->fontButton})
            EXPECT_EQ(GetParent(control), window);
        EXPECT_EQ(ComboItems(viewer->tableCombo), FirstCatalogue);
        EXPECT_EQ(ItemCount(viewer->grid), 3);
    }
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

// The ANSI export gets the path in the process's code page and must still
// hand SQLite UTF-8.
TEST(ViewerWindow, AnsiPathIsStoredAsUtf8)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1252";
    TempDir dir;
    const std::wstring path = dir.File(L"caf\x00E9.db");
    MakeDatabase(path, FirstDatabase);
    std::string ansi = ToAnsi(path);
    ASSERT_EQ(ansi.substr(ansi.size() - 7), "caf\xE9.db");

    ListerWindow lister;
    HWND window = LoadPlugin().ListLoad(lister.hwnd, ansi.data(), 0);
    ASSERT_NE(window, nullptr);
    PumpMessages();
    EXPECT_EQ(InstanceOf(window)->filePath, Narrow(dir.path) + "\\caf\xC3\xA9.db");
    EXPECT_EQ(ItemCount(InstanceOf(window)->grid), 3);
    LoadPlugin().ListCloseWindow(window);
}

// ---- switching to another file ----------------------------------------------

class SwitchTest : public testing::Test {
protected:
    TempDir dir;
    std::wstring first = dir.File(L"first.db");
    std::wstring second = dir.File(L"second.db");

    void SetUp() override
    {
        MakeDatabase(first, FirstDatabase);
        MakeDatabase(second, SecondDatabase);
    }
};

// A file that fails the check leaves everything as the user last saw it:
// same file, table list, rows in their sorted order, selected cell.
TEST_F(SwitchTest, ToABadFileFailsAndKeepsTheViewerAsItWas)
{
    const std::wstring shortFile = dir.File(L"short.db");
    WriteBytes(shortFile, "SQLite format 3");
    const std::wstring textFile = dir.File(L"text.db");
    WriteBytes(textFile, "plain text that only has a database's extension");
    const std::wstring missing = dir.File(L"missing.db");

    OpenViewer open(first);
    ASSERT_NE(open.window, nullptr);
    ViewerInstance& viewer = open.viewer();
    ClickHeader(viewer.grid, 2);  // sort by word...
    ClickHeader(viewer.grid, 2);  // ...descending
    ClickCell(viewer.grid, 1, 1);
    ASSERT_EQ(viewer.sortColumn, 1);
    ASSERT_FALSE(viewer.sortAscending);
    ASSERT_EQ(viewer.selRow, 1);
    ASSERT_EQ(viewer.selColumn, 0);
    ASSERT_EQ(ItemText(viewer.grid, 0, 2), L"cherry");
    const ViewerSnapshot before = Snapshot(open.window);

    for (const std::wstring& bad : {shortFile, textFile, missing}) {
        SCOPED_TRACE(Narrow(bad));
        EXPECT_EQ(LoadNextW(open.window, bad), 1);
        ExpectSame(Snapshot(open.window), before);
        EXPECT_EQ(LoadNextAnsi(open.window, bad), 1);
        ExpectSame(Snapshot(open.window), before);
    }
    EXPECT_EQ(ItemText(viewer.grid, 0, 2), L"cherry");
}

TEST_F(SwitchTest, ToAnotherFileShowsItsFirstTableAndDropsTheWriteConnection)
{
    OpenViewer open(first);
    ASSERT_NE(open.window, nullptr);
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    ClickHeader(viewer.grid, 1);
    ClickCell(viewer.grid, 0, 1);
    ASSERT_EQ(viewer.currentEntry, 1);
    ASSERT_EQ(viewer.selRow, 0);

    // Stands for a confirmed edit: a read-write connection on the current
    // file, opened from the same library the plug-in bound.
    HMODULE library = LoadLibraryExW(L"winsqlite3.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(library, nullptr);
    auto openV2 = reinterpret_cast<int (*)(const char*, sqlite3**, int, const char*)>(
        GetProcAddress(library, "sqlite3_open_v2"));
    ASSERT_NE(openV2, nullptr);
    ASSERT_EQ(openV2(viewer.filePath.c_str(), &viewer.writeDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);

    ASSERT_EQ(LoadNextW(open.window, second), 0);
    PumpMessages();
    EXPECT_EQ(viewer.filePath, Narrow(second));
    EXPECT_EQ(viewer.writeDb, nullptr);
    EXPECT_NE(viewer.readDb, nullptr);
    EXPECT_EQ(ComboItems(viewer.tableCombo), SecondCatalogue);
    EXPECT_EQ(ComboSelection(viewer.tableCombo), 0);
    EXPECT_EQ(viewer.currentEntry, 0);
    EXPECT_EQ(viewer.sortColumn, -1);
    EXPECT_EQ(viewer.selRow, -1);
    EXPECT_EQ(viewer.selColumn, -1);
    EXPECT_EQ(HeaderText(viewer.grid, 1), L"k");
    EXPECT_EQ(HeaderText(viewer.grid, 2), L"v");
    const std::vector<std::vector<std::wstring>> expected = {
        {L"1", L"g1", L"10"}, {L"2", L"g2", L"20"}, {L"3", L"g3", L"30"}, {L"4", L"g4", L"40"}};
    EXPECT_EQ(GridTexts(viewer.grid), expected);

    // The old file is no longer held by the viewer: it can be taken
    // exclusively (Windows refuses that while any connection has it open).
    EXPECT_TRUE(FileIsFree(first)) << "first.db is still open";
}

// Switching to the same path reopens it, so the viewer shows what the file
// holds now, from entry 0 again.
TEST_F(SwitchTest, ToTheSamePathReloadsEntryZero)
{
    OpenViewer open(first);
    ASSERT_NE(open.window, nullptr);
    ViewerInstance& viewer = open.viewer();
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    ASSERT_EQ(viewer.currentEntry, 1);
    ASSERT_EQ(ItemText(viewer.grid, 0, 1), L"only beta");

    MakeDatabase(first, "INSERT INTO alpha VALUES (4, 'date'); CREATE TABLE aardvark(z);");

    EXPECT_EQ(LoadNextW(open.window, first), 0);
    PumpMessages();
    EXPECT_EQ(viewer.currentEntry, 0);
    EXPECT_EQ(ComboSelection(viewer.tableCombo), 0);
    EXPECT_EQ(ComboItems(viewer.tableCombo),
              (std::vector<std::wstring>{L"[table] aardvark", L"[table] alpha", L"[table] beta",
                                         L"[schema] sqlite_master", L"SQL query..."}));
    EXPECT_EQ(ItemCount(viewer.grid), 0);  // aardvark, now entry 0, is empty
    ChooseTableListItem(open.window, viewer.tableCombo, 1);
    EXPECT_EQ(ItemCount(viewer.grid), 4);
    EXPECT_EQ(ItemText(viewer.grid, 3, 2), L"date");
}

// The ANSI path goes through the code page to UTF-8 on its way to SQLite.
TEST_F(SwitchTest, AnsiExportSwitchesToo)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1252";
    const std::wstring accented = dir.File(L"s\x00E9" L"cond.db");
    MakeDatabase(accented, SecondDatabase);
    OpenViewer open(first);
    ASSERT_NE(open.window, nullptr);
    ASSERT_EQ(LoadNextAnsi(open.window, accented), 0);
    PumpMessages();
    EXPECT_EQ(open.viewer().filePath, Narrow(dir.path) + "\\s\xC3\xA9" "cond.db");
    EXPECT_EQ(ComboItems(open.viewer().tableCombo), SecondCatalogue);
    EXPECT_EQ(ItemText(open.viewer().grid, 3, 1), L"g4");
}

TEST_F(SwitchTest, OnAWindowWithoutViewerFails)
{
    ListerWindow lister;
    HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, lister.hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(LoadNextW(plain, first), 1);
    EXPECT_EQ(LoadNextAnsi(plain, first), 1);
    std::wstring path = first;
    EXPECT_EQ(LoadPlugin().ListLoadNextW(lister.hwnd, nullptr, path.data(), 0), 1);
    // Nothing was attached on the way.
    EXPECT_EQ(InstanceOf(plain), nullptr);
    EXPECT_EQ(GetWindow(plain, GW_CHILD), nullptr);
}

// ---- several viewers, and closing ---------------------------------------------

TEST_F(SwitchTest, TwoViewersAreIndependentAndOneOutlivesTheOther)
{
    auto a = std::make_unique<OpenViewer>(first);
    OpenViewer b(second);
    ASSERT_NE(a->window, nullptr);
    ASSERT_NE(b.window, nullptr);
    ViewerInstance& viewerA = a->viewer();
    ViewerInstance& viewerB = b.viewer();
    EXPECT_NE(&viewerA, &viewerB);
    EXPECT_NE(viewerA.readDb, viewerB.readDb);

    ClickHeader(viewerA.grid, 1);
    ChooseTableListItem(b.window, viewerB.tableCombo, 2);
    EXPECT_EQ(viewerA.sortColumn, 0);
    EXPECT_EQ(viewerB.sortColumn, -1);
    EXPECT_EQ(viewerA.currentEntry, 0);
    EXPECT_EQ(viewerB.currentEntry, 2);
    EXPECT_EQ(ItemText(viewerA.grid, 0, 2), L"apple");

    ChooseTableListItem(b.window, viewerB.tableCombo, 0);
    const auto bCells = GridTexts(viewerB.grid);
    HWND gridA = viewerA.grid;
    a.reset();  // ListCloseWindow on the first
    EXPECT_FALSE(IsWindow(gridA));

    EXPECT_EQ(GridTexts(viewerB.grid), bCells);
    EXPECT_EQ(ItemText(viewerB.grid, 1, 1), L"g2");
    ClickHeader(viewerB.grid, 2);
    ClickHeader(viewerB.grid, 2);
    EXPECT_EQ(ItemText(viewerB.grid, 0, 2), L"40");
    EXPECT_EQ(LoadNextW(b.window, first), 0);
    PumpMessages();
    EXPECT_EQ(ComboItems(viewerB.tableCombo), FirstCatalogue);
    EXPECT_EQ(ItemText(viewerB.grid, 1, 2), L"apple");
}

TEST(CloseWindow, DestroysTheViewerWindowAndItsControls)
{
    TempDir dir;
    const std::wstring path = dir.File(L"close.db");
    MakeDatabase(path, FirstDatabase);
    ListerWindow lister;
    std::wstring copy = path;
    HWND window = LoadPlugin().ListLoadW(lister.hwnd, copy.data(), 0);
    ASSERT_NE(window, nullptr);
    const ViewerInstance& viewer = *InstanceOf(window);
    const std::vector<HWND> windows = {window, viewer.tableCombo, viewer.grid, viewer.statusLine, viewer.fontButton};
    for (HWND w : windows)
        ASSERT_TRUE(IsWindow(w));

    LoadPlugin().ListCloseWindow(window);
    for (HWND w : windows)
        EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(IsWindow(lister.hwnd));
    EXPECT_EQ(GetWindow(lister.hwnd, GW_CHILD), nullptr);

    // Both connections are gone with the instance: nothing holds the file.
    EXPECT_TRUE(FileIsFree(path)) << "the database is still open";
}

// The host destroys its own window, and the viewer with it, before (or
// without) calling ListCloseWindow: the viewer's file and memory are
// released with its window, and the late ListCloseWindow on the dead handle
// does nothing.
TEST(CloseWindow, AViewerDestroyedWithTheHostsWindowIsReleasedToo)
{
    TempDir dir;
    const std::wstring path = dir.File(L"host-gone.db");
    MakeDatabase(path, FirstDatabase);
    HWND window = nullptr;
    {
        ListerWindow lister;
        std::wstring copy = path;
        window = LoadPlugin().ListLoadW(lister.hwnd, copy.data(), 0);
        ASSERT_NE(window, nullptr);
        ASSERT_FALSE(FileIsFree(path));
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(FileIsFree(path)) << "the database is still open";
    LoadPlugin().ListCloseWindow(window);
    PumpMessages();
}

}  // namespace

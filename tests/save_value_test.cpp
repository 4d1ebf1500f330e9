// Saving one value to a file: through the grid's menu and the cell dialog's
// "Save..." button, the system's Save dialog answered as a user would, and
// the file compared with the bytes SQLite itself gives for the value.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <windows.h>

#include <string>
#include <vector>

#include "db/sqlite_api.h"
#include "editor/cell_dialog.h"
#include "editor/file_name.h"
#include "editor/value_file.h"
#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "support/own_viewer.h"
#include "ui/menu.h"

namespace {

// The Save dialog's file name field.
constexpr int FileNameField = 0x47C;
// Both titles are how the scripts below pick out a window, so they have to match the program's
// captions exactly; FromTheCellDialog also looks the Save dialog up by SaveTitle.
constexpr wchar_t SaveTitle[] = L"Save cell to file";
constexpr wchar_t SaveFailed[] = L"Tessaline - save failed";

// What SQLite gives for one value: a BLOB's bytes, anything else as UTF-8
// text, read by a connection of the test's own.
std::string SqliteBytes(const std::wstring& path, const std::string& sql)
{
    // The two placeholder texts stand in for a value that could not be read, so a failed read
    // shows up as a mismatch with the saved file instead of as an empty string.
    sqlite3* db = nullptr;
    std::string bytes = "(cannot open)";
    if (sqlite3_open_v2(Narrow(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        bytes = "(no row)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The type is asked for first, because sqlite3_column_text may convert the value in
            // place. That same conversion turns numbers and UTF-16 text into UTF-8, and
            // sqlite3_column_bytes, called after it, then counts the UTF-8 bytes.
            const void* data = sqlite3_column_type(statement, 0) == SQLITE_BLOB ? sqlite3_column_blob(statement, 0)
                                                                                  : sqlite3_column_text(statement, 0);
            // The bytes are copied here because SQLite's pointer is good only until the statement
            // is finalized.
            bytes.assign(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        }
        // Reached with a null statement when preparing failed, which SQLite accepts as a no-op;
        // the same holds for closing a null connection below.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return bytes;
}

// Gives the names in the order the file system reports them, unsorted, subfolders included. A
// folder that cannot be searched gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so the body runs before the next one
    // is asked for.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// What one save attempt brought up. A box that never appeared is an ordinary result here: the
// tests read `found` of each report to tell a refusal, a question and a plain success apart.
struct SaveRun {
    DialogReport saveDialog, failure, question;
    std::wstring suggested;  // what the file name field held when the dialog opened
};

// Script that notes what the Save dialog proposes and then types `target` over it. The lambda
// keeps the raw pointers `suggested` and `owner`, so what they point to must outlive the driver
// that runs the script.
DialogScript SaveDialogScript(HWND lister, const std::wstring& title, const std::wstring& target,
                              std::wstring* suggested, HWND* owner = nullptr)
{
    DialogScript script;
    script.owner = lister;
    script.title = title;
    // The reading step stands before the SetText step: afterwards the field would hold `target`
    // and the proposed name would be lost.
    script.steps = {{DialogStep::Kind::Custom, 0, {}, 0,
                     [suggested, owner](HWND dialog) {
                         if (owner)
                             *owner = GetWindow(dialog, GW_OWNER);
                         wchar_t text[1024]{};
                         GetDlgItemTextW(dialog, FileNameField, text, 1024);
                         *suggested = text;
                         return true;
                     }},
                    {DialogStep::Kind::SetText, FileNameField, target}};
    // An empty target means the user backs out of the dialog.
    script.button = target.empty() ? IDCANCEL : IDOK;
    return script;
}

DialogScript MessageScript(HWND lister, const std::wstring& title, int button)
{
    DialogScript script;
    script.owner = lister;
    script.title = title;
    script.button = button;
    // A successful save to a new name shows neither the failure box nor the question, so waiting
    // for them is limited to three seconds.
    script.timeoutMs = 3000;
    return script;
}

// The selected cell saved through the grid's menu into `target`, answering
// the box that asks whether to replace a file with `replace`.
SaveRun SaveByMenu(const OwnViewer& open, int item, int gridColumn, const std::wstring& target,
                   const std::wstring& title = SaveTitle, int replace = IDNO)
{
    ViewerInstance& viewer = open.viewer();
    ClickCell(viewer.grid, item, gridColumn);
    SaveRun run;
    // All four drivers are set up before the menu is asked for. The menu and the dialogs are modal
    // and run inside SendMessageW or PumpMessages, so this function gets no chance to answer them
    // itself.
    DialogDriver save(SaveDialogScript(open.lister.hwnd, title, target, &run.suggested));
    DialogDriver failure(MessageScript(open.lister.hwnd, SaveFailed, IDOK));
    DialogDriver question(MessageScript(open.lister.hwnd, L"Tessaline", replace));
    MenuDriver menu(MenuSaveCell);
    // Coordinates of -1 are what Windows sends when the menu is called up from the keyboard, so no
    // mouse position is involved and the cell selected by ClickCell is the one meant.
    SendMessageW(viewer.grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(viewer.grid), -1);
    PumpMessages();
    EXPECT_TRUE(menu.Finish().found) << "no menu";
    run.saveDialog = save.Finish();
    run.failure = failure.Finish();
    run.question = question.Finish();
    EXPECT_TRUE(run.saveDialog.found) << "no Save dialog titled " << Narrow(title) << "; closed one titled "
                                      << Narrow(run.saveDialog.strayTitle);
    return run;
}

// Rows 7 to 11 are items 0 to 4 of the grid, NULL being the last. The rowids start at 7 so that a
// rowid in a suggested name cannot be mistaken for a row's position. The BLOB is random and
// differs from run to run, which is why expected bytes are read back with SqliteBytes and not
// written out in the tests.
std::wstring MakeValuesDatabase(const TempDir& dir)
{
    const std::wstring path = dir.File(L"values.db");
    MakeDatabase(path,
                 "CREATE TABLE t(v);"
                 "INSERT INTO t(rowid, v) VALUES (7, randomblob(3 * 1024 * 1024)),"
                 " (8, 'first' || char(13, 10) || 'Ωμέγα' || char(10) || '東京 end'),"
                 " (9, -1234567890123), (10, 2.5e-7), (11, NULL);"
                 "CREATE VIEW w AS SELECT v || ' ✓' AS shown FROM t WHERE rowid = 8;");
    return path;
}

TEST(SaveValue, TheFileHoldsSqlitesOwnBytesOfTheWholeValue)
{
    TempDir dir;
    const std::wstring path = MakeValuesDatabase(dir);
    struct Case {
        const char* name;
        int entry, item;
        std::string sql;  // SQLite's own bytes of the value
        const wchar_t* suggested;
    };
    // `entry` picks the table (0) or the view (1) in the list. A table's suggestion ends in the
    // rowid, so item 0 gives 7; the view's only row, also item 0, gives 1.
    const Case cases[] = {
        {"a BLOB of 3 MB", 0, 0, "SELECT v FROM t WHERE rowid = 7", L"t-v-7.bin"},
        {"a text with CR LF, LF and non-Latin characters", 0, 1, "SELECT v FROM t WHERE rowid = 8", L"t-v-8.txt"},
        {"an integer", 0, 2, "SELECT v FROM t WHERE rowid = 9", L"t-v-9.txt"},
        {"a real", 0, 3, "SELECT v FROM t WHERE rowid = 10", L"t-v-10.txt"},
        {"a value of a view", 1, 0, "SELECT shown FROM w", L"w-shown-1.txt"},
    };
    OwnViewer open(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseTableListItem(open.window, open.viewer().tableCombo, c.entry);
        // The added ".saved" makes the typed name differ from the suggested one, so a save that
        // ignored the typed name would not be found here. Each case has its own target, so no
        // question about replacing comes up.
        const std::wstring target = dir.File(std::wstring(c.suggested) + L".saved");
        const SaveRun run = SaveByMenu(open, c.item, 1, target);
        EXPECT_EQ(run.suggested, c.suggested);
        EXPECT_FALSE(run.failure.found) << Narrow(run.failure.ControlText(0xFFFF));
        const std::string expected = SqliteBytes(path, c.sql);
        // An empty expectation could be met by an empty file, so it is ruled out before comparing.
        ASSERT_GT(expected.size(), 0u);
        const std::string saved = ReadBytes(target);
        EXPECT_EQ(saved.size(), expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(saved == expected) << "the file's bytes differ from SQLite's";
    }
}

TEST(SaveValue, ATextOfAUtf16DatabaseIsSavedAsUtf8)
{
    TempDir dir;
    const std::wstring path = dir.File(L"utf16.db");
    MakeDatabase(path,
                 "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t(v);"
                 "INSERT INTO t VALUES ('{\"name\": \"Zürich – Ωμέγα\"}' || char(10) || replace(hex(zeroblob(3000)), '0', 'ж'));");
    ASSERT_EQ(SqliteBytes(path, "PRAGMA encoding"), "UTF-16le");
    OwnViewer open(path);
    const std::wstring target = dir.File(L"out.json");
    const SaveRun run = SaveByMenu(open, 0, 1, target);
    EXPECT_EQ(run.suggested, L"t-v-1.json");
    const std::string expected = SqliteBytes(path, "SELECT v FROM t");
    EXPECT_GT(expected.size(), 6000u);
    EXPECT_TRUE(ReadBytes(target) == expected) << "not SQLite's UTF-8 of the text";
}

TEST(SaveValue, NullCannotBeSaved)
{
    TempDir dir;
    OwnViewer open(MakeValuesDatabase(dir));
    ViewerInstance& viewer = open.viewer();
    // Item 4 is the NULL and item 0 the BLOB: the second pass shows that the entry is grayed for
    // the NULL and not for every cell.
    for (int item : {4, 0}) {
        ClickCell(viewer.grid, item, 1);
        MenuDriver menu(0);
        SendMessageW(viewer.grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(viewer.grid), -1);
        PumpMessages();
        const MenuReport report = menu.Finish();
        ASSERT_TRUE(report.found);
        // Stops the test before items[3] is read from a shorter menu.
        ASSERT_GE(report.items.size(), 4u);
        EXPECT_EQ(report.items[3].text, L"Save cell to file...");
        EXPECT_EQ(report.items[3].grayed, item == 4) << "row " << item;
    }
}

// Fails every write after the first, with the disk full.
int writesBeforeFailure = 0;
// Has WriteFile's signature so that it can be put in valueFileWrite. The counter drops on every
// call, failing ones too: starting at 1, the first call writes and leaves 0, the second fails and
// leaves -1. A negative counter therefore proves that a write was refused.
BOOL WINAPI FailingWrite(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (writesBeforeFailure-- > 0)
        return WriteFile(file, bytes, count, written, overlapped);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

TEST(SaveValue, AFailedWriteLeavesNoFileAndShowsTheSystemsMessage)
{
    TempDir dir;
    const std::wstring path = MakeValuesDatabase(dir);
    OwnViewer open(path);
    // Listed with the viewer already open, so that files present because of the open database
    // count on both sides of the comparison.
    const std::vector<std::wstring> before = FilesIn(dir.path);
    writesBeforeFailure = 1;
    valueFileWrite = FailingWrite;
    const SaveRun run = SaveByMenu(open, 0, 1, dir.File(L"big.bin"));
    // The hook is a global, so it is put back straight after the save, ahead of any ASSERT that
    // could leave the test early and pass the failing writer on to later tests.
    valueFileWrite = WriteFile;
    EXPECT_LT(writesBeforeFailure, 0) << "the failing writer was not reached";
    ASSERT_TRUE(run.failure.found) << "no message";
    wchar_t systemText[512]{};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_DISK_FULL, 0, systemText,
                   512, nullptr);
    std::wstring expected = systemText;
    // System messages end in a line break, which the text shown in the box is expected not to
    // have.
    while (!expected.empty() && iswspace(expected.back()))
        expected.pop_back();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run.failure.ControlText(0xFFFF), expected) << "not the system's message for a full disk";
    EXPECT_EQ(FilesIn(dir.path), before) << "a file was left";

    // An existing file is left as it was.
    WriteBytes(dir.File(L"kept.bin"), "old bytes");
    // With 0 the very first write fails, although the user has agreed to the replacement.
    writesBeforeFailure = 0;
    valueFileWrite = FailingWrite;
    const SaveRun replace = SaveByMenu(open, 0, 1, dir.File(L"kept.bin"), SaveTitle, IDYES);
    valueFileWrite = WriteFile;
    EXPECT_TRUE(replace.question.found) << "no question before replacing";
    EXPECT_TRUE(replace.failure.found);
    EXPECT_EQ(ReadBytes(dir.File(L"kept.bin")), "old bytes");
    // The one additional file is kept.bin itself; anything more would be a leftover of the failed
    // save.
    EXPECT_EQ(FilesIn(dir.path).size(), before.size() + 1);
}

TEST(SaveValue, TheViewedFileIsRefusedByAnyOfItsNames)
{
    TempDir dir;
    const std::wstring path = MakeValuesDatabase(dir);
    // A hard link is a second directory entry for the same file, so comparing path texts would not
    // reveal that it is the viewed one.
    const std::wstring link = dir.File(L"another name.db");
    const bool linked = CreateHardLinkW(link.c_str(), path.c_str(), nullptr) != FALSE;
    const std::string original = ReadBytes(path);
    OwnViewer open(path);
    std::vector<std::wstring> targets = {path};
    if (linked)
        targets.push_back(link);
    else
        ADD_FAILURE() << "no hard link could be made here: only the file's own name was tried";
    for (const std::wstring& target : targets) {
        SCOPED_TRACE(Narrow(target));
        // The answer is IDYES on purpose: if the question did come up, it would let the save go
        // ahead, so the refusal has to come before it.
        const SaveRun run = SaveByMenu(open, 1, 1, target, SaveTitle, IDYES);
        EXPECT_TRUE(run.failure.found) << "not refused";
        EXPECT_FALSE(run.question.found) << "asked to replace the viewed file";
        EXPECT_TRUE(ReadBytes(path) == original) << "the viewed file changed";
    }
    // Another file is replaced after the question.
    WriteBytes(dir.File(L"other.txt"), "old");
    // The counterpart: the same cell and the same answer with an unrelated file, which shows that
    // the refusals above depend on the target.
    const SaveRun other = SaveByMenu(open, 1, 1, dir.File(L"other.txt"), SaveTitle, IDYES);
    EXPECT_TRUE(other.question.found);
    EXPECT_FALSE(other.failure.found);
    EXPECT_EQ(ReadBytes(dir.File(L"other.txt")), SqliteBytes(path, "SELECT v FROM t WHERE rowid = 8"));
}

// The cell dialog's "Save..." saves the value it shows; the Save dialog is
// owned by the cell dialog, and the cell dialog stays open after it.
TEST(SaveValue, FromTheCellDialog)
{
    TempDir dir;
    const std::wstring path = MakeValuesDatabase(dir);
    OwnViewer open(path);
    const std::wstring target = dir.File(L"from dialog.bin");
    std::wstring suggested;
    HWND saveOwner = nullptr;
    // No lister is given as owner, since this Save dialog belongs to the cell dialog; `saveOwner`
    // records the actual owner for the check at the end.
    DialogScript saveScript = SaveDialogScript(nullptr, SaveTitle, target, &suggested, &saveOwner);
    DialogDriver save(saveScript);
    bool saveSeen = false;
    DialogScript cell;
    cell.owner = open.lister.hwnd;
    cell.title = L"v (read-only)";
    cell.button = IDCANCEL;
    cell.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) {
                       // Posted, not sent: a sent message would return only once the modal Save
                       // dialog had closed, and the loop below could not watch it appear.
                       PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(CellSaveId, BN_CLICKED), 0);
                       // Until the Save dialog has come and gone.
                       for (int waited = 0; waited < 15000; waited += 50) {
                           HWND found = FindWindowW(L"#32770", SaveTitle);
                           // Stays true once the dialog has been seen. That separates "not open
                           // yet" from "already closed", as FindWindowW returns null in both
                           // cases.
                           saveSeen = saveSeen || found;
                           // The step succeeds only if the cell dialog has outlived the Save
                           // dialog.
                           if (saveSeen && !found)
                               return IsWindow(dialog) != FALSE;
                           Sleep(50);
                       }
                       // After 300 looks, 50 ms apart, the Save dialog either never came or never
                       // went.
                       return false;
                   }}};
    DialogDriver cellDriver(cell);
    ClickCell(open.viewer().grid, 0, 1, true);
    const DialogReport cellReport = cellDriver.Finish();
    const DialogReport saveReport = save.Finish();
    ASSERT_TRUE(cellReport.found);
    ASSERT_NE(cellReport.Control(CellSaveId), nullptr);
    EXPECT_TRUE(cellReport.Control(CellSaveId)->enabled);
    EXPECT_EQ(cellReport.stepsDone, std::vector<bool>{true});
    ASSERT_TRUE(saveReport.found);
    EXPECT_EQ(saveOwner, cellReport.window);
    EXPECT_EQ(suggested, L"t-v-7.bin");
    EXPECT_TRUE(ReadBytes(target) == SqliteBytes(path, "SELECT v FROM t WHERE rowid = 7"));
}

// What the first bytes tell; the short magics need their header to agree.
TEST(SaveValue, TheExtensionComesFromTheFirstBytes)
{
    // Builds a string from byte values, zeros included, which a plain literal would cut short.
    auto bytes = [](std::initializer_list<int> values) {
        std::string s;
        for (int v : values)
            s += static_cast<char>(v);
        return s;
    };
    // Fourteen bytes of file header, then 40 in little-endian order, the size of the usual bitmap
    // info header. "BMW and Audi" below starts with the same two letters but has no such header.
    std::string bitmap = "BM" + std::string(12, '\0') + bytes({40, 0, 0, 0}) + std::string(8, '\0');
    // A six-byte header announcing one image, followed by its sixteen-byte entry: 22 bytes. The
    // case with 0x7F after the same first four bytes is equally long but must stay bin.
    std::string icon = bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0}) + std::string(8, '\0');
    struct Case {
        int type;
        std::string head;
        const wchar_t* extension;
    };
    // A head given as a bare literal ends at its first zero byte, so the PNG one is just the eight
    // signature bytes; where later bytes matter, the length is passed as well. The literals before
    // "ftyp" are split because the f would otherwise be read as another hex digit of \x18. When
    // nothing is recognised the type decides: bin for a BLOB, txt for the rest.
    const Case cases[] = {
        {SqliteBlob, "\x89PNG\r\n\x1A\n\0\0\0\rIHDR", L"png"},
        {SqliteBlob, bytes({0xFF, 0xD8, 0xFF, 0xE0}), L"jpg"},
        {SqliteBlob, "GIF89a\x01\0\x01\0", L"gif"},
        {SqliteBlob, bitmap, L"bmp"},
        {SqliteText, "BMW and Audi", L"txt"},
        {SqliteBlob, std::string("II*\0\x08\0\0\0", 8), L"tif"},
        {SqliteBlob, icon, L"ico"},
        {SqliteBlob, std::string("\0\0\1\0", 4) + std::string(18, '\x7F'), L"bin"},
        {SqliteBlob, std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), L"webp"},
        {SqliteBlob, std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16), L"heic"},
        {SqliteBlob, std::string("\0\0\0\x18" "ftypavif\0\0\0\0", 16), L"avif"},
        {SqliteBlob, std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16), L"mp4"},
        {SqliteBlob, "%PDF-1.7\n", L"pdf"},
        {SqliteBlob, "PK\x03\x04\x14\0", L"zip"},
        {SqliteBlob, "\x1F\x8B\x08\0", L"gz"},
        {SqliteBlob, "\x1F\x8B\x01\0", L"bin"},
        {SqliteBlob, std::string("SQLite format 3\0", 16), L"sqlite"},
        {SqliteBlob, "bplist00\xD1\x01", L"plist"},
        {SqliteText, "  {\"a\": 1}", L"json"},
        {SqliteBlob, "[1, 2]", L"json"},
        {SqliteText, "<?xml version=\"1.0\"?><a/>", L"xml"},
        {SqliteBlob, "<root><a/></root>", L"xml"},
        {SqliteText, "< not markup", L"txt"},
        {SqliteText, "", L"txt"},
        {SqliteInteger, "42", L"txt"},
        {SqliteBlob, bytes({1, 2, 3, 0}), L"bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.extension) + ": " + c.head);
        EXPECT_EQ(ExtensionFor(c.type, c.head), c.extension);
    }
    // Each character that Windows forbids in file names becomes one underscore, so "d*e?" turns
    // into "d_e_"; the parts are then joined with hyphens.
    EXPECT_EQ(SuggestedFileName(L"a/b:c", L"d*e?", 12, L"bin"), L"a_b_c-d_e_-12.bin");
}

}  // namespace

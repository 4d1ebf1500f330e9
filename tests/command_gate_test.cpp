// While one of the viewer's own modal loops runs (the cell dialog, its
// question, the menu, the font chooser), the code waiting for it relies on
// the file, the rows and the order it started with. Whatever the host or the
// user tries meanwhile is refused, and nothing is written.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "support/dialogs.h"
#include "support/harness.h"
#include "support/menus.h"
#include "viewer/instance.h"

namespace {

constexpr int FontButtonId = 200;

// What each entry path did when tried from inside the loop.
struct Attempts {
    int nextFile = -1, find = -1, copy = -1, selectAll = -1;
    int entry = -1, sortColumn = -2;
    int selected = -1;
    bool done = false;
};

enum class Loop { CellDialog, Question, Menu, FontChooser };

TEST(CommandGate, EveryEntryPathIsRefusedWhileAModalLoopRuns)
{
    TempDir dir;
    const std::wstring path = dir.File(L"gate.db"), other = dir.File(L"other.db");
    MakeDatabase(path, "CREATE TABLE t(v); INSERT INTO t VALUES ('b'), ('a'), ('c'); CREATE TABLE u(w);");
    MakeDatabase(other, "CREATE TABLE o(x);");
    const struct {
        const char* name;
        Loop loop;
    } cases[] = {{"cell dialog", Loop::CellDialog},
                 {"its question", Loop::Question},
                 {"menu", Loop::Menu},
                 {"font chooser", Loop::FontChooser}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadBytes(path);
        OpenViewer open(path);
        ViewerInstance& viewer = open.viewer();
        ClickCell(viewer.grid, 0, 1);
        SetClipboardText(L"marker");
        const bool cellDialogOpen = c.loop == Loop::CellDialog || c.loop == Loop::Question;

        Attempts seen;
        ThreadActor tryAll([&] {
            std::wstring next = other;
            seen.nextFile = LoadPlugin().ListLoadNextW(open.lister.hwnd, open.window, next.data(), 0);
            ChooseTableListItem(open.window, viewer.tableCombo, 1);
            ClickHeader(viewer.grid, 1);
            std::wstring needle = L"a";
            seen.find = LoadPlugin().ListSearchTextW(open.window, needle.data(), 0);
            seen.copy = LoadPlugin().ListSendCommand(open.window, 1, 0);
            seen.selectAll = LoadPlugin().ListSendCommand(open.window, 3, 0);
            if (c.loop != Loop::FontChooser)
                SendMessageW(open.window, WM_COMMAND, MAKEWPARAM(FontButtonId, BN_CLICKED),
                             reinterpret_cast<LPARAM>(viewer.fontButton));
            if (!cellDialogOpen)
                SendMessageW(viewer.grid, WM_KEYDOWN, VK_F2, 1);
            seen.entry = viewer.currentEntry;
            seen.sortColumn = viewer.sortColumn;
            seen.selected = static_cast<int>(SendMessageW(viewer.grid, LVM_GETSELECTEDCOUNT, 0, 0));
            seen.done = true;
        });
        const auto tryFromTheLoop = DialogStep{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND) { return tryAll.Send(); }};

        // No path may open a window of its own (a font chooser, another cell
        // dialog): the guard fails the test on one, and closes it so that
        // the failure does not hang the test. The loop's own window is
        // driven below, and the guard leaves it alone.
        DialogGuard guard(open.lister.hwnd, 3000);

        switch (c.loop) {
        case Loop::CellDialog:
        case Loop::Question: {
            DialogScript dialog;
            dialog.owner = open.lister.hwnd;
            dialog.title = L"v";
            DialogScript question;
            question.owner = open.lister.hwnd;
            question.title = L"Tessaline";
            question.button = IDNO;
            if (c.loop == Loop::CellDialog) {
                dialog.steps = {tryFromTheLoop};
                dialog.button = IDCANCEL;
            } else {
                dialog.steps = {{DialogStep::Kind::TypeText, 150, L"changed"}};
                dialog.button = IDOK;
                question.steps = {tryFromTheLoop};
            }
            DialogDriver dialogDriver(dialog), questionDriver(question);
            ClickCell(viewer.grid, 0, 1, true);
            EXPECT_TRUE(dialogDriver.Finish().found);
            EXPECT_EQ(questionDriver.Finish().found, c.loop == Loop::Question);
            break;
        }
        case Loop::Menu: {
            MenuDriver menu(0, 10000, [&] { tryAll.Send(); });
            SendMessageW(viewer.grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(viewer.grid), MAKELPARAM(-1, -1));
            EXPECT_TRUE(menu.Finish().found);
            break;
        }
        case Loop::FontChooser: {
            DialogScript font;
            font.owner = open.lister.hwnd;
            font.title = L"Font";
            font.steps = {tryFromTheLoop};
            font.button = IDCANCEL;
            DialogDriver chooser(font);
            SendMessageW(open.window, WM_COMMAND, MAKEWPARAM(FontButtonId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(viewer.fontButton));
            EXPECT_TRUE(chooser.Finish().found);
            break;
        }
        }
        guard.Finish();  // fails the test, naming it, if any window opened
        PumpMessages();

        ASSERT_TRUE(seen.done) << "the attempts never ran inside the loop";
        EXPECT_EQ(seen.nextFile, 1);
        EXPECT_EQ(seen.find, 1);
        EXPECT_EQ(seen.copy, 1);
        EXPECT_EQ(seen.selectAll, 1);
        EXPECT_EQ(seen.entry, 0) << "another entry was loaded";
        EXPECT_EQ(seen.sortColumn, -1) << "the rows were sorted";
        EXPECT_LE(seen.selected, 1) << "every row was selected";
        EXPECT_EQ(ComboItems(viewer.tableCombo).front(), L"[table] t");
        EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"b");
        EXPECT_EQ(ClipboardText(), L"marker");
        EXPECT_TRUE(ReadBytes(path) == before) << "the file changed";
    }
}

}  // namespace

// The viewer at 200 % scaling. This program declares itself DPI-aware, as the
// host does, and runs in a prefix whose screen is at 192 DPI: every size the
// viewer sets is then in real pixels, and each must be twice its size at
// 96 DPI.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/cell_dialog.h"
#include "support/dialogs.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class AtDoubleScaling : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the prefix at 192 DPI nothing here would be measured.
        ASSERT_EQ(ScreenDpi(), 192) << "the test must run in the prefix at 192 DPI";
        MakeDatabase(path, "CREATE TABLE t(short, " + std::string(300, 'w') + ");"
                           "INSERT INTO t VALUES ('a', '" + std::string(2000, 'x') + "');");
    }
    TempDir dir;
    std::wstring path = dir.File(L"wide.db");
};

TEST_F(AtDoubleScaling, ColumnsButtonAndLayoutAreTwiceTheirSize)
{
    OpenViewer open(path, 1200, 800);
    ViewerInstance& viewer = open.viewer();
    EXPECT_EQ(viewer.dpi, 192u);

    // Both the long title and the long value are wider than the limit.
    EXPECT_EQ(ColumnWidth(viewer.grid, 2), 840);
    EXPECT_EQ(Width(ChildRect(viewer.fontButton)), 160);

    RECT client{};
    GetClientRect(open.window, &client);
    const RECT combo = ChildRect(viewer.tableCombo), grid = ChildRect(viewer.grid),
               status = ChildRect(viewer.statusLine), button = ChildRect(viewer.fontButton),
               box = ChildRect(viewer.filterBox);
    for (const auto& [name, rect] :
         {std::pair{"table list", combo}, std::pair{"grid", grid}, std::pair{"status line", status},
          std::pair{"font button", button}, std::pair{"filter box", box}}) {
        EXPECT_TRUE(Inside(rect, client)) << name;
        EXPECT_GT(Width(rect), 0) << name;
        EXPECT_GT(Height(rect), 0) << name;
    }
    // The box sits between the list and the button, as tall as the button,
    // in the viewer's font, which is scaled with the rest.
    EXPECT_LE(combo.right, box.left);
    EXPECT_LE(box.right, button.left);
    EXPECT_EQ(Height(box), Height(button));
    EXPECT_EQ(SendMessageW(viewer.filterBox, WM_GETFONT, 0, 0), SendMessageW(viewer.grid, WM_GETFONT, 0, 0));
    EXPECT_LE(combo.right, button.left);
    EXPECT_LE(button.bottom, grid.top);
    EXPECT_LE(grid.bottom, status.top);
}

TEST_F(AtDoubleScaling, TheCellDialogStartsAndStopsAtTwiceItsSize)
{
    OpenViewer open(path, 1200, 800);
    ViewerInstance& viewer = open.viewer();
    POINT minimum{};
    DialogScript script;
    script.owner = open.lister.hwnd;
    script.title = L"short";
    script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) {
                         // The dialog's thread answers from inside its modal
                         // loop; a send that is not answered in time fails.
                         MINMAXINFO info{};
                         DWORD_PTR ignored = 0;
                         if (!SendMessageTimeoutW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info),
                                                  SMTO_ABORTIFHUNG, 5000, &ignored))
                             return false;
                         minimum = info.ptMinTrackSize;
                         return true;
                     }}};
    script.button = IDCANCEL;
    DialogDriver driver(script);
    ClickCell(viewer.grid, 0, 1, true);
    const DialogReport report = driver.Finish();
    ASSERT_TRUE(report.found);
    ASSERT_EQ(report.stepsDone, std::vector<bool>{true}) << "the dialog did not answer WM_GETMINMAXINFO in time";
    EXPECT_EQ(Width(report.windowRect), 1280);
    EXPECT_EQ(Height(report.windowRect), 840);
    EXPECT_EQ(minimum.x, 920);  // 460 at 96 DPI: room for its four buttons
    EXPECT_EQ(minimum.y, 440);
}

// Moved to a screen of another scaling, the viewer's columns keep their
// share of the row: each width follows the ratio of the new DPI to the old.
// No screen here changes its scaling, so the viewer is told its columns were
// laid out at 144 DPI (150 %); its window is at 192. It learns of the change
// from the message Windows sends a child after its top-level window's
// WM_DPICHANGED, or from a resize that comes with the new DPI.
TEST(DpiChange, ColumnWidthsFollowTheRatioOfTheNewDpiToTheOld)
{
    ASSERT_EQ(ScreenDpi(), 192) << "the test must run in the prefix at 192 DPI";
    TempDir dir;
    const std::wstring path = dir.File(L"narrow.db");
    MakeDatabase(path, "CREATE TABLE t(id, name, note);"
                       "INSERT INTO t VALUES (1, 'a name of some length', 'x'), (2, 'b', 'a longer note than the name');");
    const struct {
        const char* how;
        std::function<void(const OpenViewer&)> tell;
    } ways[] = {
        {"WM_DPICHANGED_AFTERPARENT", [](const OpenViewer& open) { SendMessageW(open.window, WM_DPICHANGED_AFTERPARENT, 0, 0); }},
        {"a resize", [](const OpenViewer& open) {
             RECT client{};
             GetClientRect(open.window, &client);
             MoveWindow(open.window, 0, 0, client.right - 40, client.bottom - 40, TRUE);
         }},
    };
    constexpr int OldDpi = 144, NewDpi = 192;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        OpenViewer open(path, 1000, 600);
        ViewerInstance& viewer = open.viewer();
        ASSERT_EQ(HeaderCount(viewer.grid), 4);
        std::vector<int> before;
        for (int column = 0; column < 4; ++column) {
            before.push_back(ColumnWidth(viewer.grid, column));
            // Within the limits a data column has at either DPI, 50 to 420
            // pixels at 96: the ratio alone sets the width.
            if (column > 0) {
                ASSERT_GE(before.back(), 50 * NewDpi / 96) << "column " << column;
                ASSERT_LE(before.back() * NewDpi / OldDpi, 420 * NewDpi / 96) << "column " << column;
            }
        }
        viewer.dpi = OldDpi;
        way.tell(open);
        PumpMessages();
        EXPECT_EQ(viewer.dpi, static_cast<UINT>(NewDpi));
        for (int column = 0; column < 4; ++column) {
            const double expected = before[static_cast<size_t>(column)] * double(NewDpi) / OldDpi;
            EXPECT_NEAR(ColumnWidth(viewer.grid, column), expected, 2.0) << "column " << column;
        }
    }
}

}  // namespace

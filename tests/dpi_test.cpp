// The viewer at 200 % scaling. This program declares itself DPI-aware, as the
// host does, and runs in a prefix whose screen is at 192 DPI: every size the
// viewer sets is then in real pixels, and each must be twice its size at
// 96 DPI.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "editor/cell_dialog.h"
#include "plugin/instance.h"
#include "support/dialogs.h"
#include "support/harness.h"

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
               status = ChildRect(viewer.statusLine), button = ChildRect(viewer.fontButton);
    for (const auto& [name, rect] : {std::pair{"table list", combo}, std::pair{"grid", grid},
                                     std::pair{"status line", status}, std::pair{"font button", button}}) {
        EXPECT_TRUE(Inside(rect, client)) << name;
        EXPECT_GT(Width(rect), 0) << name;
        EXPECT_GT(Height(rect), 0) << name;
    }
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
    EXPECT_EQ(minimum.x, 720);
    EXPECT_EQ(minimum.y, 440);
}

}  // namespace

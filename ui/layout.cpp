#include <windows.h>

#include <algorithm>

#include "look/dpi.h"
#include "ui/window.h"
#include "viewer/instance.h"

ViewerLayout LayoutFor(const ViewerInstance& viewer)
{
    RECT client{};
    GetClientRect(viewer.window, &client);
    const int width = client.right;
    const int height = client.bottom;

    // Every row of the layout follows the height of the table list's
    // selection field, so a larger font makes the bars taller; CB_ERR and
    // tiny fonts fall back to 16 pixels at 96 DPI. The gaps are sizes at
    // 96 DPI too.
    const auto px = [&](int sizeAt96) { return Scaled(sizeAt96, viewer.dpi); };
    const int itemHeight = static_cast<int>(SendMessageW(viewer.tableCombo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    const int k = std::max(itemHeight, px(16));
    const int button = px(80);

    ViewerLayout layout;
    layout.tableList = {0, 0, std::max(width - button - px(2), 0), px(300)};
    layout.fontButton = {width - button, 0, width, k + px(6)};
    layout.grid = {0, k + px(10), width, k + px(10) + std::max(height - 2 * k - px(14), 0)};
    layout.statusLine = {px(4), height - k - px(2), px(4) + std::max(width - px(8), 0), height};
    return layout;
}

void LayoutViewer(ViewerInstance& viewer)
{
    const ViewerLayout layout = LayoutFor(viewer);
    const auto place = [](HWND control, const RECT& rect) {
        MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    };
    place(viewer.tableCombo, layout.tableList);
    place(viewer.fontButton, layout.fontButton);
    place(viewer.grid, layout.grid);
    place(viewer.statusLine, layout.statusLine);
}

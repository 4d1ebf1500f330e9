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

    // The table list and the filter box share the bar's width left of the
    // button: the box two fifths of it, at least 80 pixels, and the list
    // the rest, at least 100 (at 96 DPI), as far as the window holds them.
    const int gap = px(2);
    const int shared = std::max(width - button - gap, 0);
    const int box = std::clamp(shared * 2 / 5, std::min(px(80), shared), std::max(shared - px(100) - gap, std::min(px(80), shared)));
    const int list = std::max(shared - box - gap, 0);
    ViewerLayout layout;
    layout.tableList = {0, 0, list, px(300)};
    layout.filterBox = {list + gap, 0, list + gap + box, k + px(6)};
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
    place(viewer.filterBox, layout.filterBox);
    place(viewer.fontButton, layout.fontButton);
    place(viewer.grid, layout.grid);
    place(viewer.statusLine, layout.statusLine);
}

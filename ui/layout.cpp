#include <windows.h>

#include <algorithm>

#include "plugin/instance.h"
#include "editor/dpi.h"
#include "ui/window.h"

void LayoutViewer(ViewerInstance& viewer)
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

    MoveWindow(viewer.tableCombo, 0, 0, std::max(width - button - px(2), 0), px(300), TRUE);
    MoveWindow(viewer.fontButton, width - button, 0, button, k + px(6), TRUE);
    MoveWindow(viewer.grid, 0, k + px(10), width, std::max(height - 2 * k - px(14), 0), TRUE);
    MoveWindow(viewer.statusLine, px(4), height - k - px(2), std::max(width - px(8), 0), k + px(2), TRUE);
}

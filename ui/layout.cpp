#include <windows.h>

#include <algorithm>

#include "plugin/instance.h"
#include "ui/window.h"

void LayoutViewer(ViewerInstance& viewer)
{
    RECT client{};
    GetClientRect(viewer.window, &client);
    const int width = client.right;
    const int height = client.bottom;

    // Every row of the layout follows the height of the table list's
    // selection field, so a larger font makes the bars taller; CB_ERR and
    // tiny fonts fall back to 16 pixels.
    const int itemHeight = static_cast<int>(SendMessageW(viewer.tableCombo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    const int k = std::max(itemHeight, 16);

    MoveWindow(viewer.tableCombo, 0, 0, std::max(width - 82, 0), 300, TRUE);
    MoveWindow(viewer.fontButton, width - 80, 0, 80, k + 6, TRUE);
    MoveWindow(viewer.grid, 0, k + 10, width, std::max(height - 2 * k - 14, 0), TRUE);
    MoveWindow(viewer.statusLine, 4, height - k - 2, std::max(width - 8, 0), k + 2, TRUE);
}

#include "ui/selection.h"

#include <commctrl.h>

#include <string>

#include "viewer/instance.h"

void SelectCellAt(ViewerInstance& viewer, POINT point)
{
    LVHITTESTINFO hit{};
    hit.pt = point;
    SendMessageW(viewer.grid, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    // Below the last row, or on the row-number column: the list view still
    // selects rows as it likes, but the selected cell stays where it was.
    if (hit.iItem < 0 || hit.iSubItem < 1)
        return;
    viewer.selRow = hit.iItem;
    viewer.selColumn = hit.iSubItem - 1;
    ShowCellStatus(viewer);
}

void ShowCellStatus(ViewerInstance& viewer)
{
    if (!HasValidSelection(viewer))
        return;
    // The number shown is the row's load-order number, the one its "#"
    // cell shows, not its display position.
    const int rowNumber = viewer.order[static_cast<size_t>(viewer.selRow)] + 1;
    const std::wstring text = viewer.statusBase + L"  |  " + std::to_wstring(rowNumber) + L": " +
                              viewer.columnNames[static_cast<size_t>(viewer.selColumn)];
    SetWindowTextW(viewer.statusLine, text.c_str());
}

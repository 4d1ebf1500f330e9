#include "ui/grid_notify.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "editor/write_back.h"
#include "ui/column_click.h"
#include "ui/grid_paint.h"
#include "ui/selection.h"
#include "viewer/instance.h"

namespace {

// Asked for every visible cell on every repaint and scroll: one look-up
// through the order and one bounded copy, no allocation.
void AnswerDisplayInfo(const ViewerInstance& viewer, LVITEMW& item)
{
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0)
        return;
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= viewer.order.size())
        return;
    const size_t row = static_cast<size_t>(viewer.order[static_cast<size_t>(item.iItem)]);

    if (item.iSubItem == 0) {
        // The load-order number, so that numbers move with their rows.
        _snwprintf(item.pszText, static_cast<size_t>(item.cchTextMax), L"%d", static_cast<int>(row + 1));
        item.pszText[item.cchTextMax - 1] = L'\0';
        return;
    }
    if (item.iSubItem < 0 || static_cast<size_t>(item.iSubItem - 1) >= viewer.columnNames.size())
        return;
    const size_t copied = CopyCellText(ShownRows(viewer), row, static_cast<size_t>(item.iSubItem - 1), item.pszText,
                                       static_cast<size_t>(item.cchTextMax) - 1);
    item.pszText[copied] = L'\0';
}

}  // namespace

LRESULT HandleGridNotify(ViewerInstance& viewer, const NMHDR* header)
{
    if (!header || header->hwndFrom != viewer.grid)
        return 0;
    switch (header->code) {
    case LVN_GETDISPINFOW:
        AnswerDisplayInfo(viewer, const_cast<NMLVDISPINFOW*>(reinterpret_cast<const NMLVDISPINFOW*>(header))->item);
        break;
    case NM_CUSTOMDRAW:
        return PaintGrid(viewer, *const_cast<NMLVCUSTOMDRAW*>(reinterpret_cast<const NMLVCUSTOMDRAW*>(header)));
    case LVN_COLUMNCLICK:
        HandleColumnClick(viewer, reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
        break;
    case NM_CLICK:
    case NM_RCLICK:
        SelectCellAt(viewer, reinterpret_cast<const NMITEMACTIVATE*>(header)->ptAction);
        break;
    case NM_DBLCLK:
        // Outside the data cells the cell selected before is opened, if any.
        SelectCellAt(viewer, reinterpret_cast<const NMITEMACTIVATE*>(header)->ptAction);
        EditSelectedCell(viewer);
        break;
    case LVN_ODFINDITEMW:
        // A typed letter asks for the row whose label starts with it; the
        // answer 0 would be row 0, and every letter would jump there. Rows
        // are found with the host's find instead.
        return -1;
    }
    return 0;
}

#include "plugin/search.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ui/clipboard.h"
#include "ui/row_selection.h"
#include "viewer/instance.h"

namespace {

// CharLowerBuffW maps by the user's locale and keeps the number of units, so
// a match position in the lowered text is one in the original.
void LowerInPlace(std::wstring& text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
}

void SelectOnly(HWND grid, int position)
{
    DropRowSelection(grid);
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(grid, LVM_SETITEMSTATE, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&item));
    SendMessageW(grid, LVM_ENSUREVISIBLE, static_cast<WPARAM>(position), FALSE);
}

}  // namespace

bool SearchRows(ViewerInstance& viewer, std::wstring_view needle, int flags)
{
    if (!MayRunCommand(viewer))
        return false;
    if (needle.empty())
        return false;
    const bool matchCase = flags & SearchMatchCase;
    const bool backwards = flags & SearchBackwards;
    std::wstring lowered(needle);
    if (!matchCase)
        LowerInPlace(lowered);

    const int count = static_cast<int>(viewer.order.size());
    const int step = backwards ? -1 : 1;
    const int firstSelected =
        static_cast<int>(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    int position;
    if ((flags & SearchFindFirst) || firstSelected < 0)
        position = backwards ? count - 1 : 0;
    else
        position = firstSelected + step;

    // One buffer for every row: its capacity settles at the widest row, so a
    // pass over half a million rows allocates a handful of times at most.
    std::wstring rowText;
    for (; position >= 0 && position < count; position += step) {
        rowText.clear();
        AppendRowText(viewer, static_cast<size_t>(position), rowText);
        if (!matchCase)
            LowerInPlace(rowText);
        if (rowText.find(lowered) != std::wstring::npos) {
            SelectOnly(viewer.grid, position);
            return true;
        }
    }
    return false;
}

#include "ui/filter.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "db/row_store.h"
#include "editor/dialog_frame.h"
#include "ui/order.h"
#include "ui/row_filter.h"
#include "ui/row_selection.h"
#include "ui/selection.h"
#include "ui/status_line.h"
#include "viewer/instance.h"

namespace {

// A filter over many rows looks this often whether the user typed on.
constexpr ULONGLONG LookEveryMs = 25;
constexpr size_t RowsBetweenClockReads = 256;

// A key waits in the thread's queue: the user typed on. Nothing is taken
// from the queue or delivered.
bool KeyWaits() { return (HIWORD(GetQueueStatus(QS_KEY)) & QS_KEY) != 0; }

// The answers for every row shown, or false when a key came first.
bool MatchAllRows(const ViewerInstance& viewer, const std::wstring& text, std::vector<uint8_t>& matches)
{
    const RowStore& rows = ShownRows(viewer);
    const std::wstring lowered = LoweredFilter(text);
    OneByteFilter filter(lowered);
    std::wstring buffer;
    ULONGLONG nextLook = GetTickCount64() + LookEveryMs;
    matches.reserve(RowCount(rows));
    for (size_t row = 0; row < RowCount(rows); ++row) {
        if (row % RowsBetweenClockReads == 0 && GetTickCount64() >= nextLook) {
            if (KeyWaits())
                return false;
            nextLook = GetTickCount64() + LookEveryMs;
        }
        matches.push_back(filter.Matches(rows, row, lowered, buffer) ? 1 : 0);
    }
    return true;
}

// The grid shows the rows the filter keeps, in the order shown; the
// selection goes, since the rows under it are others now.
void ShowFilteredRows(ViewerInstance& viewer)
{
    // While a copy is checked, its entry's rows are all read and kept.
    const bool checking = viewer.state == ViewerState::Checking;
    if (LoadRunning(viewer) && !checking) {
        // The rows read so far, in the order they came; a read whose rows
        // come in another order than shown shows none yet.
        if (!viewer.readingRows)
            return;
        viewer.order.clear();
        for (size_t row = 0; row < RowCount(*viewer.readingRows); ++row)
            viewer.order.push_back(static_cast<int32_t>(row));
        FilterOrder(viewer);
    } else {
        RefilterOrder(viewer);
    }
    viewer.selRow = -1;
    viewer.selColumn = -1;
    DropRowSelection(viewer.grid);
    SendMessageW(viewer.grid, LVM_SETITEMCOUNT, viewer.order.size(), LVSICF_NOSCROLL);
    InvalidateRect(viewer.grid, nullptr, TRUE);
    if (!LoadUnderWay(viewer) || checking)
        ShowEntryStatus(viewer);
    else
        ShowCellStatus(viewer);
}

}  // namespace

void OnFilterEdited(ViewerInstance& viewer)
{
    if (viewer.state == ViewerState::Closed)
        return;
    SetTimer(viewer.window, FilterTimerId, FilterPauseMs, nullptr);
}

void ApplyTypedFilter(ViewerInstance& viewer)
{
    KillTimer(viewer.window, FilterTimerId);
    if (!MayFilter(viewer)) {
        // Inside a modal call: once it has ended.
        if (viewer.state == ViewerState::InModalCall)
            OnFilterEdited(viewer);
        return;
    }
    std::wstring text = ControlText(viewer.filterBox);
    if (text == viewer.filterText)
        return;
    std::vector<uint8_t> matches;
    if (!text.empty() && !MatchAllRows(viewer, text, matches)) {
        // The key that came first changes the text, and its own pause
        // applies it; a key for another control does not, so this tries
        // again.
        OnFilterEdited(viewer);
        return;
    }
    viewer.filterText = std::move(text);
    viewer.filterMatches = std::move(matches);
    ShowFilteredRows(viewer);
}

void ClearFilter(ViewerInstance& viewer)
{
    KillTimer(viewer.window, FilterTimerId);
    viewer.filterText.clear();
    viewer.filterMatches.clear();
    if (viewer.filterBox && GetWindowTextLengthW(viewer.filterBox) > 0)
        SetWindowTextW(viewer.filterBox, L"");
}

bool TakeFilterBoxKey(ViewerInstance& viewer, HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The box's own beep for these is not wanted: their key does the work.
    if (message == WM_CHAR && (wParam == VK_ESCAPE || wParam == VK_RETURN))
        return true;
    if (message != WM_KEYDOWN)
        return false;
    switch (wParam) {
    case VK_ESCAPE:
        // With the box empty, Esc goes on as it does from the grid.
        if (GetWindowTextLengthW(box) == 0)
            return false;
        // Emptied at once; a load goes on.
        SetWindowTextW(box, L"");
        ApplyTypedFilter(viewer);
        return true;
    case VK_RETURN:
    case VK_DOWN:
        SetFocus(viewer.grid);
        return true;
    }
    return false;
}

void FocusFilterBox(ViewerInstance& viewer)
{
    SetFocus(viewer.filterBox);
    SendMessageW(viewer.filterBox, EM_SETSEL, 0, -1);
}

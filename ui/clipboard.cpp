#include "ui/clipboard.h"

#include <commctrl.h>

#include <cstdint>
#include <cwchar>
#include <utility>
#include <vector>

#include "db/cell_fetch.h"
#include "db/row_store.h"
#include "ui/row_selection.h"
#include "ui/selection.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"

HANDLE(WINAPI* setClipboardData)(UINT format, HANDLE data) = SetClipboardData;
HGLOBAL(WINAPI* globalAlloc)(UINT flags, SIZE_T bytes) = GlobalAlloc;

namespace {

// A display string of this many units or more may have been cut (a BLOB
// shown as text stops at 1000 bytes, other text at 3000), so the cell is read
// again in full; a shorter one is copied as the grid shows it.
constexpr size_t FullCopyLength = 1000;

int NextSelected(HWND grid, int after)
{
    return static_cast<int>(SendMessageW(grid, LVM_GETNEXTITEM, static_cast<WPARAM>(after), LVNI_SELECTED));
}

// The selected display positions, ascending. With every row selected (Ctrl+A
// on half a million rows) asking the grid once per row would cost more than
// the copy itself, so that case is recognised from the count.
std::vector<int> SelectedPositions(const ViewerInstance& viewer)
{
    std::vector<int> positions;
    const int count = static_cast<int>(viewer.order.size());
    const int selected = static_cast<int>(SendMessageW(viewer.grid, LVM_GETSELECTEDCOUNT, 0, 0));
    if (count > 0 && selected == count) {
        positions.resize(static_cast<size_t>(count));
        for (int p = 0; p < count; ++p)
            positions[static_cast<size_t>(p)] = p;
        return positions;
    }
    for (int p = NextSelected(viewer.grid, -1); p >= 0 && p < count; p = NextSelected(viewer.grid, p))
        positions.push_back(p);
    return positions;
}

// Places `length` units, written into the clipboard's own block by `write`,
// and a terminating NUL on the clipboard as CF_UNICODETEXT. Writing straight
// into the block spares a second copy of a text that may run to a hundred
// megabytes. Such a text is offered rather than handed over: some systems
// copy the whole block into the clipboard at once (Wine sends it to its
// server, which took longer than making it), and most copies are never
// pasted in full. The text is still made now, so what is pasted is what was
// selected when the user copied.
// An offer returns no handle either way, so whether the clipboard took it
// is read from the clipboard itself.
bool OfferUnicodeText()
{
    setClipboardData(CF_UNICODETEXT, nullptr);
    return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
}

// A block this large is fresh memory, whose pages would fault in one at a
// time as the text reaches them, and where faults are dear (under Wine, in a
// virtual machine) that is a good part of a large copy. They are brought in a
// step at a time before the writing instead. Only the pages wholly inside the
// block: the heap may keep other blocks on its edges.
constexpr size_t BringInBlockBytes = size_t{1} << 20;

void BringInBlock(void* memory, size_t bytes)
{
    if (bytes < BringInBlockBytes)
        return;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const uintptr_t page = system.dwPageSize;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) / page * page;
    if (end > start)
        BringInPages(reinterpret_cast<void*>(start), 0, end - start, end - start);
}

// The block is made and filled before the clipboard is touched: when memory
// runs short, what the user had there stays instead of an empty clipboard.
// False only when there was no memory for the text.
template <class Write>
bool PutOnClipboard(HWND owner, size_t length, Write write)
{
    HGLOBAL block = globalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(wchar_t));
    if (!block)
        return false;
    auto* memory = static_cast<wchar_t*>(GlobalLock(block));
    if (!memory) {
        GlobalFree(block);
        return false;
    }
    BringInBlock(memory, (length + 1) * sizeof(wchar_t));
    write(memory);
    memory[length] = L'\0';
    GlobalUnlock(block);

    ViewerInstance* viewer = InstanceOf(owner);
    if (!OpenClipboard(owner)) {
        GlobalFree(block);
        return true;  // held by another program: the copy does nothing
    }
    EmptyClipboard();  // our own earlier offer is dropped here (WM_DESTROYCLIPBOARD)
    if (viewer && length >= DelayedClipboardUnits && OfferUnicodeText()) {
        viewer->clipboardText = block;
    } else if (!setClipboardData(CF_UNICODETEXT, block)) {
        // Only a block the clipboard took is its to free.
        GlobalFree(block);
    }
    CloseClipboard();
    return true;
}

}  // namespace

void AppendRowText(const ViewerInstance& viewer, size_t position, std::wstring& out)
{
    const size_t row = static_cast<size_t>(viewer.order[position]);
    const size_t columns = viewer.columnNames.size();
    // Straight into `out`, which a search reuses for every row.
    for (size_t column = 0; column < columns; ++column) {
        if (column > 0)
            out += L'\t';
        AppendCellText(viewer.rows, row, column, out);
    }
}

std::wstring RowText(const ViewerInstance& viewer, size_t position)
{
    std::wstring text;
    AppendRowText(viewer, position, text);
    return text;
}

void PutTextOnClipboard(HWND owner, const std::wstring& text)
{
    PutOnClipboard(owner, text.size(), [&](wchar_t* out) { std::wmemcpy(out, text.data(), text.size()); });
}

void CopyCell(ViewerInstance& viewer)
{
    if (!MayRunCommand(viewer))
        return;
    if (!HasValidSelection(viewer))
        return;
    const size_t row = static_cast<size_t>(viewer.order[static_cast<size_t>(viewer.selRow)]);
    const size_t column = static_cast<size_t>(viewer.selColumn);
    std::wstring text = CellString(viewer.rows, row, column);
    // A display string this long may have been cut: the value is read again
    // in full. A row deleted since loading, a binary BLOB or a NULL keep
    // what the grid shows.
    if (text.size() >= FullCopyLength && viewer.hasRowIds && row < viewer.rowIds.size()) {
        CellDetail detail;
        if (FetchEntryCell(viewer, viewer.rowIds[row], viewer.columnNames[column], detail) && !detail.isBinary &&
            detail.type != SqliteNull)
            text = std::move(detail.fullText);
    }
    PutTextOnClipboard(viewer.window, text);
}

void CopySelectedRows(ViewerInstance& viewer)
{
    if (!MayRunCommand(viewer))
        return;
    const std::vector<int> positions = SelectedPositions(viewer);
    if (positions.empty())
        return;
    // Rows are joined by CR LF, cells by TAB. A line break goes between
    // neighbours even after a row whose text is empty (a single empty
    // column), so that every selected row keeps its line.
    const size_t columns = viewer.columnNames.size();
    auto rowOf = [&](int position) { return static_cast<size_t>(viewer.order[static_cast<size_t>(position)]); };
    size_t length = 2 * (positions.size() - 1);
    for (int p : positions) {
        const size_t row = rowOf(p);
        for (size_t column = 0; column < columns; ++column)
            length += CellUnits(viewer.rows, row, column) + (column > 0 ? 1 : 0);
    }
    const bool placed = PutOnClipboard(viewer.window, length, [&](wchar_t* out) {
        const wchar_t* const end = out + length;
        for (size_t i = 0; i < positions.size(); ++i) {
            if (i > 0) {
                *out++ = L'\r';
                *out++ = L'\n';
            }
            const size_t row = rowOf(positions[i]);
            for (size_t column = 0; column < columns; ++column) {
                if (column > 0)
                    *out++ = L'\t';
                out += CopyCellText(viewer.rows, row, column, out, static_cast<size_t>(end - out));
            }
        }
    });
    // Nothing else would show that the copy did not happen.
    if (!placed)
        AskInModalCall(viewer, NoMemoryForCopyMessage, L"Tessaline", MB_OK | MB_ICONERROR);
}

void CopySelection(ViewerInstance& viewer)
{
    const int first = NextSelected(viewer.grid, -1);
    const bool severalRows = first >= 0 && NextSelected(viewer.grid, first) >= 0;
    if (!severalRows && HasValidSelection(viewer))
        CopyCell(viewer);
    else
        CopySelectedRows(viewer);
}

void SelectAllRows(ViewerInstance& viewer)
{
    if (!MayRunCommand(viewer))
        return;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    InOnePaint(viewer.grid, [&] {
        SendMessageW(viewer.grid, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    });
}

void RenderClipboardText(ViewerInstance& viewer)
{
    // The program asking holds the clipboard open; the block is handed over
    // without opening it again.
    if (viewer.clipboardText && setClipboardData(CF_UNICODETEXT, viewer.clipboardText))
        viewer.clipboardText = nullptr;
}

void RenderAllClipboardText(ViewerInstance& viewer)
{
    // The window is going while its offer stands: the text is handed over
    // now, if the viewer still owns the clipboard.
    if (!viewer.clipboardText || !OpenClipboard(viewer.window))
        return;
    if (GetClipboardOwner() == viewer.window)
        RenderClipboardText(viewer);
    CloseClipboard();
}

void DropClipboardText(ViewerInstance& viewer)
{
    if (viewer.clipboardText)
        GlobalFree(viewer.clipboardText);
    viewer.clipboardText = nullptr;
}

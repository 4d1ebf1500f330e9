#include "ui/column_width.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/instance.h"

namespace {

constexpr UINT_PTR ColumnSizingSubclassId = 2;

constexpr int MinColumnWidth = 50;
constexpr int MaxColumnWidth = 420;

// What a column may be given at all: the list view keeps widths in 16 bits.
constexpr int MaxFittedWidth = 32767;

// Room for the longest display string (values are cut at 3000 bytes, which
// decode to at most as many units) and its terminator.
constexpr int CellTextUnits = 3100;

HWND HeaderOf(HWND grid) { return reinterpret_cast<HWND>(SendMessageW(grid, LVM_GETHEADER, 0, 0)); }

int AutoWidth(HWND grid, int column, int mode)
{
    SendMessageW(grid, LVM_SETCOLUMNWIDTH, column, mode);
    return static_cast<int>(SendMessageW(grid, LVM_GETCOLUMNWIDTH, column, 0));
}

// The margin either side of a text, in the header as in the cells.
int TextMargin(HWND header)
{
    const int margin = header ? static_cast<int>(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0)) : 0;
    return std::max(margin, 3 * GetSystemMetrics(SM_CXEDGE));
}

// The width the header needs to show `text` whole: the text in the header's
// font and the header's margin on either side. Automatic sizing should
// already give as much, but some list views answer a few pixels short.
int HeaderTextWidth(HWND header, const std::wstring& text)
{
    HDC dc = GetDC(header);
    if (!dc)
        return 0;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0)));
    SIZE size{};
    const bool measured = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size) != FALSE;
    if (old)
        SelectObject(dc, old);
    ReleaseDC(header, dc);
    if (!measured)
        return 0;
    return size.cx + 2 * TextMargin(header);
}

std::wstring HeaderText(HWND header, int column)
{
    wchar_t text[512] = L"";
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    return text;
}

// The widest text of `column` among the rows in view, and the header's,
// each with its margins.
int WidthOfRowsInView(HWND grid, int column)
{
    const int count = static_cast<int>(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0));
    const int top = static_cast<int>(SendMessageW(grid, LVM_GETTOPINDEX, 0, 0));
    const int end = std::min(count, top + static_cast<int>(SendMessageW(grid, LVM_GETCOUNTPERPAGE, 0, 0)) + 1);
    HWND header = HeaderOf(grid);
    std::vector<wchar_t> text(CellTextUnits);
    int widest = 0;
    for (int row = std::max(top, 0); row < end; ++row) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        text[0] = L'\0';
        SendMessageW(grid, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        widest = std::max(widest, static_cast<int>(SendMessageW(grid, LVM_GETSTRINGWIDTHW, 0,
                                                                 reinterpret_cast<LPARAM>(text.data()))));
    }
    return std::max(widest + 2 * TextMargin(header), HeaderTextWidth(header, HeaderText(header, column)));
}

bool IsDividerDoubleClick(HWND grid, LPARAM lParam)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    return header && header->hwndFrom == HeaderOf(grid) &&
           (header->code == HDN_DIVIDERDBLCLICKW || header->code == HDN_DIVIDERDBLCLICKA);
}

LRESULT CALLBACK ColumnSizingProc(HWND grid, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(grid, ColumnSizingProc, ColumnSizingSubclassId);
        return DefSubclassProc(grid, message, wParam, lParam);
    }
    // Taken before the list view sees it: its own answer would be to size
    // the column to every row.
    if (message == WM_NOTIFY && IsDividerDoubleClick(grid, lParam)) {
        const int column = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
        try {
            const int width = std::min(WidthOfRowsInView(grid, column), MaxFittedWidth);
            SendMessageW(grid, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), width);
        } catch (...) {
            // Out of memory: the column keeps its width.
        }
        return 0;
    }
    return DefSubclassProc(grid, message, wParam, lParam);
}

}  // namespace

// Sized to the wider of contents and header, within bounds that keep one
// long text from pushing every other column out of sight.
void SizeDataColumns(const ViewerInstance& viewer)
{
    HWND header = HeaderOf(viewer.grid);
    for (size_t k = 0; k < viewer.columnNames.size(); ++k) {
        const int column = static_cast<int>(k + 1);
        const int width = std::max({AutoWidth(viewer.grid, column, LVSCW_AUTOSIZE),
                                    AutoWidth(viewer.grid, column, LVSCW_AUTOSIZE_USEHEADER),
                                    HeaderTextWidth(header, viewer.columnNames[k])});
        SendMessageW(viewer.grid, LVM_SETCOLUMNWIDTH, column, std::clamp(width, MinColumnWidth, MaxColumnWidth));
    }
}

void InstallColumnSizing(ViewerInstance& viewer)
{
    SetWindowSubclass(viewer.grid, ColumnSizingProc, ColumnSizingSubclassId, 0);
}

void RemoveColumnSizing(ViewerInstance& viewer)
{
    RemoveWindowSubclass(viewer.grid, ColumnSizingProc, ColumnSizingSubclassId);
}

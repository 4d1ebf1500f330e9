#include "ui/column_width.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "look/dpi.h"
#include "viewer/instance.h"

namespace {

// At 96 DPI.
constexpr int MinColumnWidth = 50;
constexpr int MaxColumnWidth = 420;

int ClampedWidth(const ViewerInstance& viewer, int width)
{
    return std::clamp(width, Scaled(MinColumnWidth, viewer.dpi), Scaled(MaxColumnWidth, viewer.dpi));
}

// What a column may be given at all: the list view keeps widths in 16 bits.
constexpr int MaxFittedWidth = 32767;

// Room for the longest display string (values are cut at 3000 bytes, which
// decode to at most as many units) and its terminator.
constexpr int CellTextUnits = 3100;


int AutoWidth(HWND grid, int column, int mode)
{
    SendMessageW(grid, LVM_SETCOLUMNWIDTH, column, mode);
    return static_cast<int>(SendMessageW(grid, LVM_GETCOLUMNWIDTH, column, 0));
}

// The margin either side of a text, in the header as in the cells.
int TextMargin(HWND header, UINT dpi)
{
    const int margin = header ? static_cast<int>(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0)) : 0;
    return std::max(margin, Scaled(6, dpi));
}

int TextWidth(HDC dc, std::wstring_view text)
{
    SIZE size{};
    return GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size) ? size.cx : 0;
}

// A DC for measuring texts in the fonts of the grid and of its header.
struct TextMeasure {
    TextMeasure(HWND grid, UINT dpi)
        : header(HeaderOf(grid)), dc(GetDC(header)), original(dc ? GetCurrentObject(dc, OBJ_FONT) : nullptr),
          gridFont(reinterpret_cast<HFONT>(SendMessageW(grid, WM_GETFONT, 0, 0))),
          headerFont(reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0))), margin(TextMargin(header, dpi))
    {
    }
    ~TextMeasure()
    {
        if (!dc)
            return;
        if (original)
            SelectObject(dc, original);
        ReleaseDC(header, dc);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    void Use(HFONT font)
    {
        if (font)
            SelectObject(dc, font);
    }

    // The width the header needs to show `text` whole: the text in the
    // header's font and the header's margin on either side. Automatic sizing
    // should already give as much, but some list views answer a few pixels
    // short.
    int HeaderWidth(std::wstring_view text)
    {
        if (!dc)
            return 0;
        Use(headerFont);
        return TextWidth(dc, text) + 2 * margin;
    }

    // The widest of the texts the grid shows in data column `column` at
    // positions 0 to `positions` - 1, as the list view measures them: up to
    // the first U+0000. 0 when all are empty.
    int WidestCell(const ViewerInstance& viewer, size_t column, size_t positions)
    {
        if (!dc)
            return 0;
        Use(gridFont);
        const RowStore& rows = ShownRows(viewer);
        std::wstring buffer;
        int widest = 0;
        for (size_t position = 0; position < positions; ++position) {
            std::wstring_view text = CellText(rows, static_cast<size_t>(viewer.order[position]), column, buffer);
            text = text.substr(0, text.find(L'\0'));
            if (!text.empty())
                widest = std::max(widest, TextWidth(dc, text));
        }
        return widest;
    }

    HWND header;
    HDC dc;
    HGDIOBJ original;
    HFONT gridFont;
    HFONT headerFont;
    int margin;
};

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
int WidthOfRowsInView(HWND grid, int column, UINT dpi)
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
    return std::max(widest + 2 * TextMargin(header, dpi),
                    TextMeasure(grid, dpi).HeaderWidth(HeaderText(header, column)));
}

bool IsDividerDoubleClick(HWND grid, LPARAM lParam)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    return header && header->hwndFrom == HeaderOf(grid) &&
           (header->code == HDN_DIVIDERDBLCLICKW || header->code == HDN_DIVIDERDBLCLICKA);
}

}  // namespace

HWND HeaderOf(HWND grid) { return reinterpret_cast<HWND>(SendMessageW(grid, LVM_GETHEADER, 0, 0)); }

LRESULT SendColumnMessage(HWND grid, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto listView = reinterpret_cast<WNDPROC>(GetClassLongPtrW(grid, GCLP_WNDPROC));
    return listView ? CallWindowProcW(listView, grid, message, wParam, lParam)
                    : SendMessageW(grid, message, wParam, lParam);
}

void InsertGridColumn(HWND grid, int index, const wchar_t* text, int format, int width)
{
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(text);
    SendColumnMessage(grid, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

namespace {

// What the list view adds to a cell's text when it sizes a column to its
// cells. It is learned from the list view's own sizing, which reads every
// row it holds and cost a small file's open a tenth of its time, so it is
// learned once per font and DPI and kept: every viewer lives on the thread
// of the host's windows, and a font seldom changes.
struct CellPadding {
    LOGFONTW font{};
    UINT dpi = 0;
    int padding = 0;
    bool known = false;

    bool KnownFor(const ViewerInstance& viewer) const
    {
        return known && dpi == viewer.dpi && std::memcmp(&font, &viewer.logFont, sizeof font) == 0;
    }
};
thread_local CellPadding cellPadding;

// Learned from the sizing of data column `k`, whose widest text is `widestCell`.
// The list view asks for the texts of a column by its index, which names data
// column k in column k + 1: a column already in place, whose width is put back.
int LearnCellPadding(const ViewerInstance& viewer, size_t k, int widestCell)
{
    const int asked = static_cast<int>(k + 1);
    const LRESULT width = SendMessageW(viewer.grid, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(asked), 0);
    const int padding = AutoWidth(viewer.grid, asked, LVSCW_AUTOSIZE) - widestCell;
    SendMessageW(viewer.grid, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(asked), width);
    cellPadding = {viewer.logFont, viewer.dpi, padding, true};
    return padding;
}

// The x at which the grid's column `index` ends, scrolled to the left.
int RightEdgeOf(HWND grid, int index)
{
    RECT item{};
    if (index < 0 || !SendMessageW(HeaderOf(grid), HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
        return 0;
    return item.right;
}

// The width the rows will have. With its redrawing off the list view may not
// yet show the vertical scroll bar its rows need: a last column filling the
// width without it would then overlap it, and bring a horizontal scroll bar
// for those few pixels.
int RoomForRows(const ViewerInstance& viewer)
{
    RECT client{};
    GetClientRect(viewer.grid, &client);
    const LRESULT rows = SendMessageW(viewer.grid, LVM_GETITEMCOUNT, 0, 0);
    const LRESULT page = SendMessageW(viewer.grid, LVM_GETCOUNTPERPAGE, 0, 0);
    const bool barShown = (GetWindowLongPtrW(viewer.grid, GWL_STYLE) & WS_VSCROLL) != 0;
    return static_cast<int>(client.right) - (!barShown && rows > page ? ScrollBarWidthForDpi(viewer.dpi) : 0);
}

}  // namespace

// Each column is inserted at its final width, measured here: a column whose
// width changes later makes the list view lay out every column again, which
// over a table of thousands of columns takes seconds. The last one also
// fills the rest of the grid's width when that is more, as the list view's
// sizing of a last column with its header would make it.
void AddDataColumns(const ViewerInstance& viewer, int firstGridColumn)
{
    const size_t positions =
        std::min(viewer.order.size(),
                 static_cast<size_t>(std::max<LRESULT>(SendMessageW(viewer.grid, LVM_GETITEMCOUNT, 0, 0), 0)));
    TextMeasure measure(viewer.grid, viewer.dpi);
    bool paddingKnown = cellPadding.KnownFor(viewer);
    int padding = cellPadding.padding;
    const size_t columns = viewer.columnNames.size();
    for (size_t k = 0; k < columns; ++k) {
        const int widestCell = measure.WidestCell(viewer, k, positions);
        if (widestCell > 0 && !paddingKnown) {
            padding = LearnCellPadding(viewer, k, widestCell);
            paddingKnown = true;
        }
        const int cells = widestCell > 0 ? widestCell + padding : 0;
        int width = std::max(cells, measure.HeaderWidth(viewer.columnNames[k]));
        const int gridColumn = firstGridColumn + static_cast<int>(k);
        if (k + 1 == columns)
            width = std::max(width, RoomForRows(viewer) - RightEdgeOf(viewer.grid, gridColumn - 1));
        InsertGridColumn(viewer.grid, gridColumn, viewer.columnNames[k].c_str(), LVCFMT_LEFT,
                         ClampedWidth(viewer, width));
    }
}

void ScaleColumnWidths(const ViewerInstance& viewer, UINT oldDpi)
{
    const int count = static_cast<int>(SendMessageW(HeaderOf(viewer.grid), HDM_GETITEMCOUNT, 0, 0));
    SendMessageW(viewer.grid, WM_SETREDRAW, FALSE, 0);
    for (int column = 0; column < count; ++column) {
        const int width = static_cast<int>(SendMessageW(viewer.grid, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
        const int scaled = MulDiv(width, static_cast<int>(viewer.dpi), static_cast<int>(oldDpi));
        // "#" has no limits of its own; the data columns keep theirs.
        SendMessageW(viewer.grid, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                     column == 0 ? scaled : ClampedWidth(viewer, scaled));
    }
    SendMessageW(viewer.grid, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(viewer.grid, nullptr, TRUE);
}

bool AnswerDividerDoubleClick(HWND grid, UINT message, LPARAM lParam)
{
    // Taken before the list view sees it: its own answer would be to size
    // the column to every row.
    if (message != WM_NOTIFY || !IsDividerDoubleClick(grid, lParam))
        return false;
    const int column = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
    try {
        const ViewerInstance* viewer = InstanceOf(GetParent(grid));
        const UINT dpi = viewer ? viewer->dpi : DefaultDpi;
        const int width = std::min(WidthOfRowsInView(grid, column, dpi), MaxFittedWidth);
        SendMessageW(grid, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), width);
    } catch (...) {
        // Out of memory: the column keeps its width.
    }
    return true;
}

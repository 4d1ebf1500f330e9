/*
 * Draws the grid in dark mode from custom draw notifications, keeping nothing between calls:
 * column places, row heights and texts are asked of the controls at each paint. In PaintGrid an
 * unselected row only gets its colours and the list view draws it, while a selected row is drawn
 * here in full and the default drawing skipped. The grid lines come last, over the finished rows.
 * The header goes through the same stages by way of AnswerHeaderPainting, item by item, then the
 * stretch right of its last column.
 */
#include "ui/grid_paint.h"

#include <algorithm>

#include "look/dark_paint.h"
#include "ui/column_width.h"
#include "viewer/instance.h"

namespace {

// The lines the list view's own grid lines would draw: below every row in
// sight, and at the right edge of every column, down to the bottom.
void DrawGridLines(HWND grid, HDC dc)
{
    RECT client{};
    GetClientRect(grid, &client);
    HWND header = HeaderOf(grid);
    // Stays all zero when the header is missing or hidden: the lines then start at the top of the
    // client area.
    RECT headerRect{};
    if (header && IsWindowVisible(header)) {
        GetWindowRect(header, &headerRect);
        // From screen to grid coordinates. The list view scrolls sideways by moving its header, so
        // headerRect.left turns negative then and carries the scroll offset into the column edges
        // below.
        MapWindowPoints(nullptr, grid, reinterpret_cast<POINT*>(&headerRect), 2);
    }
    const int top = std::max(0L, headerRect.bottom);
    int right = client.left;
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    // In the order the columns are shown, up to the first one past the
    // right edge: a table may have thousands, and this runs at every paint.
    for (int position = 0; position < columns && right < client.right; ++position) {
        const auto index = SendMessageW(header, HDM_ORDERTOINDEX, static_cast<WPARAM>(position), 0);
        RECT item{};
        if (!SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
            continue;
        // Item rectangles are relative to the header. With the header at -100 and an item ending
        // at 250, the line stands at x = 149 and right becomes 150.
        const int x = item.right + headerRect.left - 1;
        right = std::max(right, x + 1);
        if (x >= client.left && x < client.right)
            FillColour(dc, RECT{x, top, x + 1, client.bottom}, DarkPalette.line);
    }

    const int first = static_cast<int>(SendMessageW(grid, LVM_GETTOPINDEX, 0, 0));
    RECT row{};
    // The message reads the wanted part from left and then overwrites the whole rectangle with its
    // answer.
    row.left = LVIR_BOUNDS;
    // Without a row there is no height to measure, so an empty grid gets its column lines only.
    if (SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0) <= 0 ||
        !SendMessageW(grid, LVM_GETITEMRECT, static_cast<WPARAM>(std::max(first, 0)), reinterpret_cast<LPARAM>(&row)))
        return;
    const int height = row.bottom - row.top;
    // A height of zero would keep the loop below from ever ending.
    if (height <= 0)
        return;
    // Rows share one height, so the first row in sight gives all the lines: one from 24 to 44 puts
    // them at 43, 63, 83 and on, past the last row too, and no further right than the last column
    // measured.
    for (int y = row.bottom - 1; y < client.bottom; y += height)
        FillColour(dc, RECT{client.left, y, std::min<LONG>(right, client.right), y + 1}, DarkPalette.line);
}

// One selected row in the palette's selection colours: each column's text as
// the grid shows it, cut with an ellipsis where it does not fit.
void DrawSelectedRow(HWND grid, HDC dc, int item)
{
    RECT row{};
    row.left = LVIR_BOUNDS;
    if (!SendMessageW(grid, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)))
        return;
    // The background goes first, over the full row: the texts are drawn transparently on top of
    // it.
    FillColour(dc, row, DarkPalette.selectionBackground);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, DarkPalette.selectionText);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(grid, WM_GETFONT, 0, 0)));
    HWND header = HeaderOf(grid);
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const int margin = std::max(static_cast<int>(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0)), 6);
    RECT client{};
    GetClientRect(grid, &client);
    wchar_t text[512];
    // Only the columns in sight, in the order they are shown.
    for (int position = 0; position < columns; ++position) {
        const auto column = static_cast<int>(SendMessageW(header, HDM_ORDERTOINDEX, static_cast<WPARAM>(position), 0));
        RECT cell{};
        // LVM_GETSUBITEMRECT takes the column in top and the wanted part in left. LVIR_LABEL
        // matters for column 0, where LVIR_BOUNDS would give the whole row.
        cell.top = column;
        cell.left = LVIR_LABEL;
        if (!SendMessageW(grid, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell)))
            continue;
        // Columns come from left to right, so the rest lie further right still; one scrolled out
        // on the left is merely skipped.
        if (cell.left >= client.right)
            break;
        if (cell.right <= client.left)
            continue;
        LVITEMW request{};
        request.iSubItem = column;
        request.pszText = text;
        request.cchTextMax = static_cast<int>(std::size(text));
        text[0] = L'\0';
        // The grid asks its parent for the text, so this comes back through LVN_GETDISPINFOW to
        // AnswerDisplayInfo, at most 511 characters here.
        const auto length = static_cast<int>(
            SendMessageW(grid, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&request)));
        HDITEMW format{};
        format.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&format));
        cell.left += margin;
        cell.right -= margin;
        DrawTextW(dc, text, length, &cell,
                  ((format.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE |
                      DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    // The device context belongs to the list view, which gets its own font back.
    if (oldFont)
        SelectObject(dc, oldFont);
}

// Works from the edges inwards: face and lines over the full rectangle, then the sort arrow at the
// right, then the text in what is left.
void DrawHeaderItem(HWND header, const NMCUSTOMDRAW& draw)
{
    wchar_t text[512] = L"";
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(header, HDM_GETITEMW, draw.dwItemSpec, reinterpret_cast<LPARAM>(&item));

    HDC dc = draw.hdc;
    RECT rect = draw.rc;
    FillColour(dc, rect, (draw.uItemState & CDIS_SELECTED) ? DarkPalette.facePressed : DarkPalette.face);
    FillColour(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, DarkPalette.line);
    FillColour(dc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, DarkPalette.line);

    const int margin = std::max(static_cast<int>(SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0)), 6);
    rect.left += margin;
    rect.right -= margin;
    if (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
        const int arrow = rect.bottom - rect.top;
        // The arrow's box is as wide as the header is high, but starts no further left than the
        // text does. With rect from 106 to 194 and a height of 24 it begins at 170, where the text
        // then ends.
        RECT box{std::max(rect.left, rect.right - arrow), rect.top, rect.right, rect.bottom};
        DrawArrow(dc, box, (item.fmt & HDF_SORTUP) != 0, DarkPalette.text);
        rect.right = box.left;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, DarkPalette.text);
    const UINT align = (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                       : (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                     : DT_LEFT;
    DrawTextW(dc, text, -1, &rect, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

LRESULT PaintHeader(HWND header, NMCUSTOMDRAW& draw)
{
    switch (draw.dwDrawStage) {
    case CDDS_PREPAINT:
        // Without these two flags the header would send neither the item stage nor the final one
        // handled below.
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
        DrawHeaderItem(header, draw);
        return CDRF_SKIPDEFAULT;
    case CDDS_POSTPAINT: {
        // Right of the last column the header paints its own light face.
        RECT client{};
        GetClientRect(header, &client);
        const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        RECT last{};
        if (count > 0) {
            // The last column as shown, which need not have the highest index once columns are
            // reordered. With no columns last.right stays 0 and the whole header is filled.
            const int index = static_cast<int>(SendMessageW(header, HDM_ORDERTOINDEX, count - 1, 0));
            SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&last));
        }
        if (last.right < client.right) {
            FillColour(draw.hdc, RECT{last.right, client.top, client.right, client.bottom}, DarkPalette.face);
            FillColour(draw.hdc, RECT{last.right, client.bottom - 1, client.right, client.bottom}, DarkPalette.line);
        }
        return CDRF_DODEFAULT;
    }
    }
    return CDRF_DODEFAULT;
}

}  // namespace

LRESULT PaintGrid(const ViewerInstance& viewer, NMLVCUSTOMDRAW& draw)
{
    if (!viewer.dark)
        return CDRF_DODEFAULT;
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT: {
        const auto item = static_cast<int>(draw.nmcd.dwItemSpec);
        if (SendMessageW(viewer.grid, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED) & LVIS_SELECTED) {
            // Left to the list view, a selected row takes the system's
            // highlight whatever colours are given: it is drawn here.
            DrawSelectedRow(viewer.grid, draw.nmcd.hdc, item);
            return CDRF_SKIPDEFAULT;
        }
        draw.clrText = DarkPalette.text;
        draw.clrTextBk = DarkPalette.background;
        // Tells the list view that the draw structure was changed, so that it draws the row with
        // these colours; the font stays as it was.
        return CDRF_NEWFONT;
    }
    case CDDS_POSTPAINT:
        // Drawn before the rows, the lines would be covered by their backgrounds.
        DrawGridLines(viewer.grid, draw.nmcd.hdc);
        return CDRF_DODEFAULT;
    }
    return CDRF_DODEFAULT;
}

// Sets answer only when it returns true; otherwise the message is left to the caller.
bool AnswerHeaderPainting(const ViewerInstance& viewer, HWND grid, UINT message, LPARAM lParam, LRESULT& answer)
{
    if (message != WM_NOTIFY || !viewer.dark)
        return false;
    auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
    // Every WM_NOTIFY starts with an NMHDR, so only hdr may be read until the code shows that a
    // custom draw structure follows.
    if (!draw || draw->hdr.code != NM_CUSTOMDRAW || draw->hdr.hwndFrom != HeaderOf(grid))
        return false;
    answer = PaintHeader(draw->hdr.hwndFrom, *draw);
    return true;
}

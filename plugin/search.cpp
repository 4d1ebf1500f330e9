#include "plugin/search.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/row_store.h"
#include "ui/clipboard.h"
#include "ui/latin_map.h"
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

// One row's text at one byte a character, mapped and joined by TAB as the
// general way joins and lowers it. The buffer only grows, to the widest row.
struct ByteRow {
    std::unique_ptr<char[]> text;
    size_t capacity = 0;
    size_t length = 0;
};

// False, with nothing written, for a row that has a UTF-16 cell. With
// `write` false only tells whether the row is all one-byte cells.
bool MapByteRow(const RowStore& rows, size_t row, const LatinMap& map, bool write, ByteRow& out)
{
    const size_t columns = rows.columnCount;
    size_t length = columns ? columns - 1 : 0;
    for (size_t column = 0; column < columns; ++column) {
        std::string_view cell;
        if (!OneByteCellText(rows, row, column, cell))
            return false;
        length += cell.size();
    }
    if (!write)
        return true;
    if (length > out.capacity) {
        out.capacity = std::max(length, 2 * out.capacity);
        out.text = std::make_unique_for_overwrite<char[]>(out.capacity);
    }
    char* at = out.text.get();
    for (size_t column = 0; column < columns; ++column) {
        if (column > 0)
            *at++ = static_cast<char>(map.to['\t']);
        std::string_view cell;
        OneByteCellText(rows, row, column, cell);
        at = std::transform(cell.begin(), cell.end(), at,
                            [&](char c) { return static_cast<char>(map.to[static_cast<unsigned char>(c)]); });
    }
    out.length = length;
    return true;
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

    // Most rows are kept at one byte a character; for them a needle of such
    // characters is looked for byte by byte, lowered through the map instead
    // of by a call into the system for every row. A needle with a character
    // beyond U+00FF cannot be in such a row (the map keeps them all within),
    // so those rows are passed over.
    const LatinMap latin = MakeLatinMap(matchCase);
    const bool needleLatin =
        std::all_of(lowered.begin(), lowered.end(), [](wchar_t unit) { return unit <= 0xFF; });
    std::string needleBytes;
    if (needleLatin)
        needleBytes.assign(lowered.begin(), lowered.end());
    const std::boyer_moore_horspool_searcher byteSearcher(needleBytes.begin(), needleBytes.end());
    ByteRow byteRow;

    // One buffer for every row: its capacity settles at the widest row, so a
    // pass over half a million rows allocates a handful of times at most.
    std::wstring rowText;
    for (; position >= 0 && position < count; position += step) {
        if (latin.closed) {
            const size_t row = static_cast<size_t>(viewer.order[static_cast<size_t>(position)]);
            if (MapByteRow(viewer.rows, row, latin, needleLatin, byteRow)) {
                if (!needleLatin)
                    continue;
                const char* const text = byteRow.text.get();
                const char* const end = text + byteRow.length;
                if (std::search(text, end, byteSearcher) == end)
                    continue;
                SelectOnly(viewer.grid, position);
                return true;
            }
        }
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

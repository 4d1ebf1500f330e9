#include "ui/row_filter.h"

#include <windows.h>

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "db/row_store.h"
#include "viewer/instance.h"

std::wstring LoweredFilter(std::wstring_view text)
{
    std::wstring lowered(text);
    // CharLowerBuffW maps by the user's locale, as the find does.
    if (!lowered.empty())
        CharLowerBuffW(lowered.data(), static_cast<DWORD>(lowered.size()));
    return lowered;
}

bool RowMatches(const RowStore& rows, size_t row, const std::wstring& lowered, std::wstring& buffer)
{
    // The row's cells side by side, each ended by U+0000: lowered in one call
    // and searched once, and since the filter holds no U+0000 no match can
    // reach from one cell into the next.
    buffer.clear();
    for (size_t column = 0; column < rows.columnCount; ++column) {
        AppendCellText(rows, row, column, buffer);
        buffer += L'\0';
    }
    if (!buffer.empty())
        CharLowerBuffW(buffer.data(), static_cast<DWORD>(buffer.size()));
    return buffer.find(lowered) != std::wstring::npos;
}

namespace {

// The lowered text at a byte a character, where each of its units is one.
std::string OneByteText(const std::wstring& lowered)
{
    std::string text;
    for (wchar_t c : lowered)
        text += static_cast<char>(c);
    return text;
}

constexpr unsigned char OpensFirst = 1, OpensSecond = 2;

// The rest of the text is at `place`, its first two characters known.
bool RestMatches(const unsigned char* place, const OneByteFilter& filter)
{
    const auto* text = reinterpret_cast<const unsigned char*>(filter.text.data());
    size_t matched = 2;
    while (matched < filter.text.size() && filter.map.to[place[matched]] == text[matched])
        ++matched;
    return matched >= filter.text.size();
}

// Of sixteen bytes, those that are one of `set`'s two, as bits.
__m128i InSet(__m128i bytes, const std::array<unsigned char, 2>& set)
{
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(set[0]))),
                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(set[1]))));
}

bool CellHolds(std::string_view cell, const OneByteFilter& filter)
{
    const size_t size = filter.text.size();
    if (cell.size() < size)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.data());
    const size_t last = cell.size() - size;
    size_t at = 0;
    if (filter.blocks) {
        // Sixteen places at a time, each with the byte after it, as long as
        // both loads stay in the cell; places come in ascending order.
        const __m128i anySecond = _mm_set1_epi8(-1);
        for (; at + 17 <= cell.size(); at += 16) {
            const __m128i first = InSet(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), filter.firstBytes);
            const __m128i second =
                size == 1 ? anySecond
                          : InSet(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 1)), filter.secondBytes);
            for (unsigned places = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second))); places;
                 places &= places - 1) {
                const size_t place = at + static_cast<size_t>(std::countr_zero(places));
                if (place > last)
                    return false;
                if (RestMatches(bytes + place, filter))
                    return true;
            }
        }
    }
    for (; at <= last; ++at) {
        if (!(filter.opens[bytes[at]] & OpensFirst))
            continue;
        if (size == 1)
            return true;
        if ((filter.opens[bytes[at + 1]] & OpensSecond) && RestMatches(bytes + at, filter))
            return true;
    }
    return false;
}

// The one or two bytes of which `bit` is set in `opens`; false for none or
// more than two.
bool SpellSet(const std::array<unsigned char, 256>& opens, unsigned char bit, std::array<unsigned char, 2>& set)
{
    size_t count = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!(opens[byte] & bit))
            continue;
        if (count == 2)
            return false;
        set[count++] = static_cast<unsigned char>(byte);
    }
    if (count == 1)
        set[1] = set[0];
    return count > 0;
}

}  // namespace

OneByteFilter::OneByteFilter(const std::wstring& lowered)
    : map(MakeLatinMap(false)),
      // Where the user's locale lowers a character out of one byte, or the
      // text itself is out of it, every row goes the way above.
      usable(map.closed && !lowered.empty() &&
             std::all_of(lowered.begin(), lowered.end(), [](wchar_t c) { return c != 0 && c <= 0xFF; })),
      text(OneByteText(lowered))
{
    if (!usable)
        return;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (map.to[byte] == static_cast<unsigned char>(text[0]))
            opens[byte] |= OpensFirst;
        if (text.size() < 2 || map.to[byte] == static_cast<unsigned char>(text[1]))
            opens[byte] |= OpensSecond;
    }
    blocks = SpellSet(opens, OpensFirst, firstBytes) && (text.size() < 2 || SpellSet(opens, OpensSecond, secondBytes));
}

bool OneByteFilter::Matches(const RowStore& rows, size_t row, const std::wstring& lowered, std::wstring& wide) const
{
    if (!usable)
        return RowMatches(rows, row, lowered, wide);
    for (size_t column = 0; column < rows.columnCount; ++column) {
        std::string_view cell;
        // A row with a UTF-16 cell is compared as UTF-16; the cells before
        // it held no match, so the answer is that row's.
        if (!OneByteCellText(rows, row, column, cell))
            return RowMatches(rows, row, lowered, wide);
        if (CellHolds(cell, *this))
            return true;
    }
    return false;
}

bool FilterActive(const ViewerInstance& viewer) { return !viewer.filterText.empty(); }

void MatchNewRows(ViewerInstance& viewer)
{
    if (!FilterActive(viewer))
        return;
    const RowStore& rows = ShownRows(viewer);
    const std::wstring lowered = LoweredFilter(viewer.filterText);
    OneByteFilter filter(lowered);
    std::wstring buffer;
    for (size_t row = viewer.filterMatches.size(); row < RowCount(rows); ++row)
        viewer.filterMatches.push_back(filter.Matches(rows, row, lowered, buffer) ? 1 : 0);
}

void FilterOrder(ViewerInstance& viewer)
{
    if (!FilterActive(viewer))
        return;
    MatchNewRows(viewer);
    std::erase_if(viewer.order, [&](int32_t row) {
        return static_cast<size_t>(row) >= viewer.filterMatches.size() || !viewer.filterMatches[static_cast<size_t>(row)];
    });
}

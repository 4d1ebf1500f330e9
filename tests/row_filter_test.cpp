// The filter's comparison of rows kept at one byte a character: it must keep
// exactly the rows of which some cell, lowered by the platform, holds the
// lowered text. Cells of every length up to a few blocks of sixteen bytes,
// with the text (in mixed case) at every place, including the last one a
// cell has room for, and near misses that share its first characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db/row_store.h"
#include "ui/row_filter.h"

namespace {

std::wstring Lowered(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Each character of `text` in upper or lower case, as `random` says.
std::wstring MixedCase(const std::wstring& text, std::mt19937& random)
{
    std::wstring mixed = text;
    for (wchar_t& c : mixed) {
        if (random() % 2)
            CharUpperBuffW(&c, 1);
    }
    return mixed;
}

TEST(RowFilter, KeepsExactlyTheRowsWithACellHoldingTheText)
{
    // Texts of one, two and more characters; letters with capitals, and
    // Latin-1 characters with and without one.
    const std::wstring texts[] = {L"a", L"\u00DF", L"ab", L"b ", L"\u00E9x", L"abc", L"xyzzy", L"a\u00E9b\u00E9c\u00E9d"};
    const std::wstring letters = L"aAbBcCxXyYzZ \u00E9\u00C9\u00DF\u00FF09";
    std::mt19937 random(20261218);
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(testing::Message() << "text of " << text.size() << " characters, first " << int(text[0]));
        const std::wstring lowered = Lowered(text);
        // A text of one character would be in nearly every row made of it.
        std::wstring alphabet;
        for (wchar_t c : letters) {
            if (text.size() > 1 || Lowered(std::wstring(1, c)) != lowered)
                alphabet += c;
        }
        RowStore rows;
        ClearRows(rows, 2);
        std::vector<bool> expected;
        for (size_t row = 0; row < 3000; ++row) {
            std::wstring cells[2];
            for (std::wstring& cell : cells) {
                const size_t length = random() % 50;
                for (size_t i = 0; i < length; ++i)
                    cell += alphabet[random() % alphabet.size()];
            }
            // Half the rows get the text, or all of it but its last
            // character, at any place of either cell.
            if (row % 2 == 0) {
                std::wstring& cell = cells[random() % 2];
                const std::wstring piece =
                    MixedCase(random() % 3 ? text : text.substr(0, text.size() - 1), random);
                cell.insert(random() % (cell.size() + 1), piece);
            }
            bool holds = false;
            for (const std::wstring& cell : cells) {
                AppendCell(rows, cell);
                holds = holds || Lowered(cell).find(lowered) != std::wstring::npos;
            }
            EndRow(rows);
            expected.push_back(holds);
        }
        OneByteFilter filter(lowered);
        ASSERT_TRUE(filter.usable);
        std::wstring buffer;
        size_t wrong = 0, held = 0;
        for (size_t row = 0; row < expected.size(); ++row) {
            held += expected[row];
            if (filter.Matches(rows, row, lowered, buffer) != expected[row] && ++wrong <= 3)
                ADD_FAILURE() << "row " << row << ": " << (expected[row] ? "holds the text, not kept" : "kept, holds no text");
        }
        EXPECT_EQ(wrong, 0u);
        // The rows built hold the text and leave it out both, often.
        EXPECT_GT(held, expected.size() / 5);
        EXPECT_LT(held, expected.size() * 4 / 5);
    }
}

}  // namespace

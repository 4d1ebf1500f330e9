// The three conversions between the encodings the viewer meets: UTF-8 from
// SQLite and for paths, UTF-16 for everything shown, the ANSI code page at the
// ANSI exports. None of them may fail: bad input becomes U+FFFD.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "db/text.h"

namespace {

// Shows UTF-16 units as hex, so that a wrong U+FFFD or a lost U+0000 is
// readable in a failure message.
std::string Units(const std::wstring& text)
{
    std::string out;
    char buffer[8];
    for (wchar_t unit : text) {
        snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
        out += buffer;
    }
    return out;
}

std::string Bytes(const std::string& text)
{
    std::string out;
    char buffer[8];
    for (unsigned char byte : text) {
        snprintf(buffer, sizeof buffer, "%02X ", byte);
        out += buffer;
    }
    return out;
}

struct DecodeCase {
    const char* name;
    const char* bytes;
    int count;
    std::wstring expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToWideTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToWideTest, Decodes)
{
    const DecodeCase& c = GetParam();
    std::wstring result = Utf8ToWide(c.bytes, c.count);
    EXPECT_EQ(Units(result), Units(c.expected));
}

const std::wstring Replacement = L"\xFFFD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideTest,
    testing::Values(
        DecodeCase{"Ascii", "plain text", -1, L"plain text"},
        DecodeCase{"TwoAndThreeByteSequences", "\xC3\xA9\xE2\x82\xAC", -1, L"\x00E9\x20AC"},
        // U+1F600 needs four bytes and comes out as a surrogate pair.
        DecodeCase{"FourByteSequenceBecomesSurrogatePair", "a\xF0\x9F\x98\x80z", -1, L"a\xD83D\xDE00z"},
        DecodeCase{"NegativeCountStopsAtNul", "ab\0cd", -1, L"ab"},
        DecodeCase{"NulInsideCountedRangeIsKept", "ab\0cd", 5, std::wstring(L"ab\0cd", 5)},
        DecodeCase{"CountedRangeEndingInNul", "x\0", 2, std::wstring(L"x\0", 2)},
        DecodeCase{"CountShorterThanText", "abcdef", 3, L"abc"},
        DecodeCase{"InvalidByteReplacedAndRestDecoded", "a\xFF" "bc", -1, L"a" + Replacement + L"bc"},
        DecodeCase{"LoneContinuationByte", "\x80xy", -1, Replacement + L"xy"},
        DecodeCase{"SequenceBrokenInTheMiddle", "\xE2\x82" "z\xC3\xA9", -1, Replacement + L"z\x00E9"},
        DecodeCase{"SequenceCutOffAtTheEnd", "ab\xE2\x82", -1, L"ab" + Replacement},
        DecodeCase{"LeadByteAloneAtTheEnd", "ab\xC3", -1, L"ab" + Replacement},
        // The count, not the text, cuts this two-byte sequence.
        DecodeCase{"CountCutsASequence", "a\xC3\xA9", 2, L"a" + Replacement},
        DecodeCase{"NullPointer", nullptr, 5, L""},
        DecodeCase{"NullPointerNegativeCount", nullptr, -1, L""},
        DecodeCase{"ZeroCount", "abc", 0, L""},
        DecodeCase{"EmptyText", "", -1, L""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Sequences that are malformed in themselves, not merely cut short. How many
// U+FFFD each yields is the platform decoder's choice; what matters is that
// no raw byte or half character gets through and that decoding goes on.
TEST(Utf8ToWide, MalformedSequencesBecomeReplacementAndDecodingContinues)
{
    const char* cases[] = {
        "<\xC0\xAF>",          // overlong '/'
        "<\xED\xA0\x80>",      // an encoded surrogate
        "<\xF4\x90\x80\x80>",  // beyond U+10FFFF
        "<\xFE>",              // never valid in UTF-8
    };
    for (const char* bytes : cases) {
        std::wstring result = Utf8ToWide(bytes, -1);
        SCOPED_TRACE(Units(result));
        ASSERT_GE(result.size(), 3u);
        EXPECT_EQ(result.front(), L'<');
        EXPECT_EQ(result.back(), L'>');
        for (size_t i = 1; i + 1 < result.size(); ++i)
            EXPECT_EQ(result[i], L'\xFFFD');
    }
}

// The decoder writes into a buffer sized from the byte count; long text with
// characters of every length must come back whole.
TEST(Utf8ToWide, LongMixedTextIsDecodedWhole)
{
    std::string bytes;
    std::wstring expected;
    for (int i = 0; i < 5000; ++i) {
        bytes += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
        expected += L"a\x00E9\x20AC\xD83D\xDE00";
    }
    EXPECT_EQ(Utf8ToWide(bytes.data(), static_cast<int>(bytes.size())), expected);
    EXPECT_EQ(Utf8ToWide(bytes.c_str(), -1), expected);
}

TEST(Utf8ToWide, AppendKeepsWhatTheBufferHeld)
{
    std::wstring buffer = L"first|";
    AppendUtf8(buffer, "\xC3\xBC" "ber", -1);
    AppendUtf8(buffer, nullptr, 4);
    AppendUtf8(buffer, "|x\0y", 4);
    EXPECT_EQ(Units(buffer), Units(std::wstring(L"first|\x00FC" L"ber|x\0y", 14)));
}

struct EncodeCase {
    const char* name;
    const wchar_t* text;
    std::string expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class WideToUtf8Test : public testing::TestWithParam<EncodeCase> {};

TEST_P(WideToUtf8Test, Encodes)
{
    const EncodeCase& c = GetParam();
    std::string result = WideToUtf8(c.text);
    EXPECT_EQ(Bytes(result), Bytes(c.expected));
    // The result carries no terminator of its own.
    EXPECT_EQ(result.find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8Test,
    testing::Values(EncodeCase{"Ascii", L"plain text", "plain text"},
                    EncodeCase{"TwoAndThreeBytes", L"\x00FC\x65E5", "\xC3\xBC\xE6\x97\xA5"},
                    EncodeCase{"SurrogatePairToFourBytes", L"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z"},
                    EncodeCase{"UnpairedHighSurrogate", L"a\xD800z", "a\xEF\xBF\xBDz"},
                    EncodeCase{"UnpairedLowSurrogate", L"a\xDC00z", "a\xEF\xBF\xBDz"},
                    EncodeCase{"HighSurrogateAtTheEnd", L"x\xD83D", "x\xEF\xBF\xBD"},
                    EncodeCase{"SurrogatesInWrongOrder", L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    EncodeCase{"EmptyText", L"", ""},
                    EncodeCase{"NullPointer", nullptr, ""}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(WideToUtf8, RoundTripsThroughUtf8ToWide)
{
    const std::wstring text = L"Gr\x00FC\x00DF" L"e \x65E5\x672C \xD83D\xDE00 end";
    std::string bytes = WideToUtf8(text.c_str());
    EXPECT_EQ(Utf8ToWide(bytes.c_str(), -1), text);
    EXPECT_EQ(Utf8ToWide(bytes.data(), static_cast<int>(bytes.size())), text);
}

TEST(AnsiToUtf8, AsciiEmptyAndNull)
{
    EXPECT_EQ(AnsiToUtf8("C:\\data\\file.db"), "C:\\data\\file.db");
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(AnsiToUtf8(nullptr), "");
}

// A byte above 0x7F means whatever the process's ANSI code page says; these
// are the Western European page's meanings, the default of an English or
// Western European system (and of Wine).
TEST(AnsiToUtf8, DecodesThroughTheAnsiCodePage)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 1252";
    EXPECT_EQ(Bytes(AnsiToUtf8("caf\xE9")), Bytes("caf\xC3\xA9"));
    // 0x80 is the euro sign in 1252, not U+0080 as in Latin-1.
    EXPECT_EQ(Bytes(AnsiToUtf8("\x80 5")), Bytes("\xE2\x82\xAC 5"));
    EXPECT_EQ(Bytes(AnsiToUtf8("\xFC" "ber\xDF")), Bytes("\xC3\xBC" "ber\xC3\x9F"));
}

}  // namespace

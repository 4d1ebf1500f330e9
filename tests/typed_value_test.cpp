// How a text typed over a number reads: the grammar is fixed, whatever the
// runtime or the user's locale would accept.
#include <gtest/gtest.h>

#include <string>

#include "editor/typed_value.h"

namespace {

using Kind = TypedValue::Kind;

TEST(TypedValue, ReadsIntegersDecimalsAndEverythingElseAsText)
{
    struct Case {
        std::wstring text;
        Kind kind;
        long long integer;
        double real;
    };
    const Case cases[] = {
        {L"12", Kind::Integer, 12, 0},
        {L"+12", Kind::Integer, 12, 0},
        {L"-0", Kind::Integer, 0, 0},
        {L" \t12", Kind::Integer, 12, 0},
        {L"9223372036854775807", Kind::Integer, 9223372036854775807LL, 0},
        {L"-9223372036854775808", Kind::Integer, -9223372036854775807LL - 1, 0},
        // Outside the 64-bit range: text, never a clamped or rounded number.
        {L"9223372036854775808", Kind::Text, 0, 0},
        {L"-99999999999999999999", Kind::Text, 0, 0},
        {L"1.50", Kind::Double, 0, 1.5},
        {L".5", Kind::Double, 0, 0.5},
        {L"5.", Kind::Double, 0, 5.0},
        {L"-2.5e-3", Kind::Double, 0, -0.0025},
        {L"1E3", Kind::Double, 0, 1000.0},
        {L" 1.5", Kind::Double, 0, 1.5},
        {L"1e999", Kind::Text, 0, 0},
        {L"12 ", Kind::Text, 0, 0},
        {L"1,5", Kind::Text, 0, 0},  // a locale's decimal comma is no decimal point
        {L"1e", Kind::Text, 0, 0},
        {L".", Kind::Text, 0, 0},
        {L"+-1", Kind::Text, 0, 0},
        {L"- 1", Kind::Text, 0, 0},
        {L"0x10", Kind::Text, 0, 0},
        {L"inf", Kind::Text, 0, 0},
        {L"NAN", Kind::Text, 0, 0},
        {L"\uFF11\uFF12", Kind::Text, 0, 0},  // full-width digits
        {L"\u00A012", Kind::Text, 0, 0},      // no-break space is not skipped
        {L"", Kind::Text, 0, 0},
        {L"abc", Kind::Text, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const TypedValue value = ReadTypedValue(c.text);
        EXPECT_EQ(value.kind, c.kind);
        if (c.kind == Kind::Integer) {
            EXPECT_EQ(value.integer, c.integer);
        }
        if (c.kind == Kind::Double) {
            EXPECT_DOUBLE_EQ(value.real, c.real);
        }
    }
}

}  // namespace

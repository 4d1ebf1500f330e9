// The runtime's wcstoll and wcstod would read these, but what they accept
// differs between the runtimes a host process may carry (hexadecimal, INF and
// NAN forms, the locale's decimal point, which white space counts), and both
// clamp out-of-range values silently. The grammar here is fixed: ASCII white
// space, the period as decimal point, nothing else.
#include "editor/typed_value.h"

#include <charconv>
#include <string>

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

size_t SkipDigits(std::wstring_view text, size_t i)
{
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i;
}

}  // namespace

TypedValue ReadTypedValue(std::wstring_view text)
{
    TypedValue value;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    const size_t signAt = i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        ++i;
    const size_t digitsAt = i;
    size_t end = SkipDigits(text, i);
    const bool hasIntegerDigits = end > digitsAt;

    // The grammar has checked that the range is ASCII. from_chars takes no
    // plus sign, so only a minus is carried over.
    const bool negative = signAt < digitsAt && text[signAt] == L'-';
    auto narrow = [&](size_t from, size_t to) {
        std::string ascii;
        if (negative)
            ascii += '-';
        for (size_t k = from; k < to; ++k)
            ascii += static_cast<char>(text[k]);
        return ascii;
    };

    if (hasIntegerDigits && end == text.size()) {
        const std::string digits = narrow(digitsAt, end);
        long long integer = 0;
        const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), integer);
        if (error == std::errc() && last == digits.data() + digits.size()) {
            value.kind = TypedValue::Kind::Integer;
            value.integer = integer;
        }
        return value;  // out of range: text
    }

    bool hasFractionDigits = false;
    if (end < text.size() && text[end] == L'.') {
        const size_t fractionAt = end + 1;
        end = SkipDigits(text, fractionAt);
        hasFractionDigits = end > fractionAt;
    }
    if (!hasIntegerDigits && !hasFractionDigits)
        return value;
    if (end < text.size() && (text[end] == L'e' || text[end] == L'E')) {
        size_t k = end + 1;
        if (k < text.size() && (text[k] == L'+' || text[k] == L'-'))
            ++k;
        const size_t exponentEnd = SkipDigits(text, k);
        if (exponentEnd > k)
            end = exponentEnd;
    }
    if (end != text.size())
        return value;

    const std::string number = narrow(digitsAt, end);
    double real = 0;
    const auto [last, error] = std::from_chars(number.data(), number.data() + number.size(), real);
    if (error == std::errc() && last == number.data() + number.size()) {
        value.kind = TypedValue::Kind::Double;
        value.real = real;
    }
    return value;
}

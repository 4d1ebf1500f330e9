// The numeric test used when comparing cells.
//
// A cell is a number when one string-to-double conversion consumes all of it.
// The C runtime's wcstod would do, but what it accepts differs between the
// runtimes a host process may carry (hexadecimal and INF forms, the locale's
// decimal point), so the conversion is done here with std::from_chars, whose
// grammar is fixed and whose decimal point is always the period.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ui/order.h"

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

bool IsDigit(char c, bool hex)
{
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// When the value lies beyond double's range, from_chars leaves it untouched.
// The runtimes' conversions give infinity for an overflow and zero for an
// underflow; which one it is follows from the position of the first
// significant digit and the exponent.
double OutOfRangeValue(const std::string& text, bool hex)
{
    const char exponentMark = hex ? 'p' : 'e';
    long long exponent = 0;
    size_t end = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) == exponentMark) {
            end = i;
            size_t j = i + 1;
            bool negative = false;
            if (j < text.size() && (text[j] == '+' || text[j] == '-'))
                negative = text[j++] == '-';
            for (; j < text.size(); ++j)
                exponent = std::min(exponent * 10 + (text[j] - '0'), 1LL << 40);
            if (negative)
                exponent = -exponent;
            break;
        }
    }
    // Digits before the point count upwards from the first significant one;
    // zeros after the point and before the first significant digit downwards.
    long long magnitude = 0;
    bool seenPoint = false, seenSignificant = false;
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
        } else if (IsDigit(c, hex)) {
            if (c != '0')
                seenSignificant = true;
            if (!seenPoint && seenSignificant)
                ++magnitude;
            else if (seenPoint && !seenSignificant)
                --magnitude;
        }
    }
    const long long scale = hex ? 4 : 1;
    return magnitude * scale + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::optional<double> ParseNumber(std::wstring_view cell)
{
    size_t i = 0;
    while (i < cell.size() && IsSpace(cell[i]))
        ++i;
    bool negative = false;
    if (i < cell.size() && (cell[i] == L'+' || cell[i] == L'-'))
        negative = cell[i++] == L'-';

    // Everything a number can contain is ASCII, and nothing after its start
    // is white space; anything else means no number. Ordinary text is
    // turned away here, before anything is copied.
    for (size_t j = i; j < cell.size(); ++j) {
        if (cell[j] == 0 || cell[j] > 0x7F || IsSpace(cell[j]))
            return std::nullopt;
    }
    std::string text(cell.begin() + static_cast<ptrdiff_t>(i), cell.end());
    if (text.empty())
        return std::nullopt;

    auto format = std::chars_format::general;
    size_t start = 0;
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        format = std::chars_format::hex;
        start = 2;
    } else if (text[0] == '+' || text[0] == '-') {
        return std::nullopt;  // from_chars would take a second minus sign
    }
    // After 0x the runtimes want a hexadecimal digit or the point; "0xinf"
    // reads as 0 followed by junk.
    if (hex && (start == text.size() || !(IsDigit(text[start], true) || text[start] == '.')))
        return std::nullopt;

    double value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, format);
    if (end != last || error == std::errc::invalid_argument)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        value = OutOfRangeValue(text.substr(start), hex);
    return negative ? -value : value;
}

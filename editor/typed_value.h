// How a text typed over a number is given to SQLite.
#pragma once

#include <cstdint>
#include <string_view>

struct TypedValue {
    enum class Kind { Integer, Double, Text } kind = Kind::Text;
    int64_t integer = 0;
    double real = 0;
};

// The whole text read as a base-10 integer (leading white space, one sign,
// digits), else as a decimal number with optional fraction and exponent, else
// text. A number outside the range of its type is text too, so that the
// column's affinity decides instead of a clamped value.
TypedValue ReadTypedValue(std::wstring_view text);

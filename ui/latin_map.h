// The find's and the filter's comparison of text kept at one byte a
// character (U+0000..U+00FF), without widening it.
#pragma once

#include <windows.h>

#include <array>

// What the comparison makes of each character up to U+00FF: the locale's
// lower case, or the character itself with match case. Asked of
// CharLowerBuffW itself, so a row kept at one byte a character compares
// exactly as its UTF-16 text lowered would.
struct LatinMap {
    std::array<unsigned char, 256> to{};
    // Every one of them stays within U+00FF. A locale that lowers one out of
    // that range leaves the byte comparison nothing to compare in, and every
    // row is then compared the general way.
    bool closed = true;
};

inline LatinMap MakeLatinMap(bool matchCase)
{
    LatinMap map;
    for (unsigned c = 0; c < 256; ++c) {
        wchar_t unit = static_cast<wchar_t>(c);
        if (!matchCase)
            CharLowerBuffW(&unit, 1);
        if (unit > 0xFF)
            map.closed = false;
        map.to[c] = static_cast<unsigned char>(unit);
    }
    return map;
}

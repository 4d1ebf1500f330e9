// A BLOB shown as a picture: decoded by the system's imaging codecs into a
// bitmap no larger than a screen, laid on the dialog's background.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// Above this, a picture the codec cannot decode at a reduced size is not
// decoded at all: a small BLOB can claim a frame of gigabytes.
inline constexpr uint64_t LargestDecodedPixels = 100'000'000;

struct Picture {
    HBITMAP bitmap = nullptr;  // 32 bits a pixel, alpha already laid on the background
    int width = 0, height = 0;              // of bitmap
    int sourceWidth = 0, sourceHeight = 0;  // of the picture's first frame
    std::wstring kind;                      // "PNG", "JPEG", ...
    // Why a picture the codecs took is not shown: too large.
    std::wstring refusal;

    Picture() = default;
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

// True with `picture` filled when the codecs decode the bytes' first frame;
// it is then reduced to fit `bound`, never enlarged. False for bytes no
// codec takes, and for a picture refused for its size (with the reason in
// `refusal`).
bool DecodePicture(std::string_view bytes, SIZE bound, COLORREF background, Picture& picture);

// "PNG, 640 x 480, 48213 bytes"
std::wstring DescribePicture(const Picture& picture, size_t byteCount);

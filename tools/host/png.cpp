/*
 * Captures a window's rectangle from the screen and writes it as a PNG built wholly in memory.
 * SaveWindowPng checks the rectangle, has CaptureRgb turn the pixels into scan lines, wraps these
 * with StoredZlib and frames each part with PutChunk. The chunk order is fixed: header, one data
 * chunk, end. The file is opened only once the image is complete, so a failed capture leaves an
 * existing file untouched.
 */
#include "png.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Table-driven CRC-32, low bit first. The value is inverted on entry and on return, so passing an
// earlier result as `crc` continues that checksum.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    static uint32_t table[256];
    // Entry 0 is zero even in a filled table, so entry 1 is the one that tells whether it was
    // filled.
    if (!table[1]) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBig32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length field: the CRC covers the type and the data but not the length, which
    // counts the data alone.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out{0x78, 0x01};
    size_t pos = 0;
    // The body runs at least once, so empty input still gets the final block a deflate stream must
    // end with.
    do {
        // A stored block's length field has 16 bits. 70000 bytes become a block of 65535 and a
        // last one of 4465.
        const size_t size = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + size == raw.size();
        out.push_back(last ? 1 : 0);
        // Length, then its complement, low byte first: 4465 (0x1171) gives 71 11 8E EE.
        out.push_back(static_cast<uint8_t>(size));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(~size));
        out.push_back(static_cast<uint8_t>(~size >> 8));
        out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(pos), raw.begin() + static_cast<ptrdiff_t>(pos + size));
        pos += size;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, stored high byte first unlike the block lengths. The
    // single byte 65 gives a = b = 66, so 0x00420042.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

// The screen's pixels inside `rect`, as PNG scan lines of 8-bit RGB, each
// led by its filter byte. False when any GDI call fails.
bool CaptureRgb(const RECT& rect, std::vector<uint8_t>& raw)
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    bool captured = false;
    if (HDC memory = CreateCompatibleDC(screen)) {
        BITMAPINFO info{};
        // The negative height makes the rows run top down, as PNG wants them; at 32 bits a pixel
        // they need no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        if (HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            if (old && old != HGDI_ERROR && bits) {
                captured = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
                // The DIB's bits are only sure to be written once GDI has
                // finished with it.
                captured = GdiFlush() != FALSE && captured;
                // A bitmap still selected into a DC cannot be deleted, so the old one goes back
                // first.
                SelectObject(memory, old);
            }
            if (captured) {
                raw.reserve(static_cast<size_t>(height) * (1 + width * 3));
                const auto* pixels = static_cast<const uint8_t*>(bits);
                for (int y = 0; y < height; ++y) {
                    raw.push_back(0);  // no filter
                    for (int x = 0; x < width; ++x) {
                        const uint8_t* bgra = pixels + (static_cast<size_t>(y) * width + x) * 4;
                        raw.insert(raw.end(), {bgra[2], bgra[1], bgra[0]});
                    }
                }
            }
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
    }
    ReleaseDC(nullptr, screen);
    return captured;
}

}  // namespace

bool SaveWindowPng(HWND window, const wchar_t* path)
{
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return false;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;

    // Copied from the screen: every child paints itself there, which
    // PrintWindow would not guarantee for the common controls. Each GDI
    // object is released on every path, so a failed capture leaks nothing.
    std::vector<uint8_t> raw;
    if (!CaptureRgb(rect, raw))
        return false;

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});

    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return false;
    const bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first so that the file is closed even after a short write; its flush can fail
    // too.
    return fclose(file) == 0 && written;
}

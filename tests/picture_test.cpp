// A BLOB that is a picture, shown as the picture in the cell dialog. The
// pictures are made here with the system's own encoders, and what the dialog
// shows is read back from the screen.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/cell_dialog.h"
#include "look/palette.h"
#include "support/dialogs.h"
#include "support/harness.h"
#include "support/own_viewer.h"

namespace {

// Checks that the cell dialog shows an encoded picture as a picture and anything it cannot show as
// text. Encode paints a Stripes pattern with a system codec, the bytes go into CellDialogData or a
// database, and steps run by a DialogDriver look at the open dialog. LookAtPicture works out where
// each stripe must lie and reads the screen there, noting misses in a Look. The tests assert on
// the Look and on the driver's report only after Finish. Each test first makes a ComOn, because
// Encode creates its objects through COM.
struct ComOn {
    ComOn() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComOn() { CoUninitialize(); }
};

// Three upright stripes: the left quarter `left`, the middle half `middle`,
// the right quarter `right`; a picture cut instead of reduced shows the
// middle where the left should be.
struct Stripes {
    COLORREF left, middle, right;
    // Integer division sets the borders: at width 400 the left stripe is x 0 to 99, the middle 100
    // to 299 and the right 300 to 399. At width 1 the quarter is 0, so the only pixel is `middle`.
    COLORREF At(UINT x, UINT width) const { return x < width / 4 ? left : x < width - width / 4 ? middle : right; }
};

// The picture encoded by the system's codec for `container`. Indexed
// colours for GIF, which takes no others.
std::string Encode(const GUID& container, UINT width, UINT height, const Stripes& stripes)
{
    // Stays empty on every failure below, which is how callers learn that encoding failed.
    std::string bytes;
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(&factory))))
        return bytes;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IWICPalette* palette = nullptr;
    const bool indexed = IsEqualGUID(container, GUID_ContainerFormatGif);
    // SetPixelFormat takes this by address and may write back another format that the codec
    // prefers, so it is compared again before the pixels are written.
    WICPixelFormatGUID format = indexed ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR;
    std::vector<BYTE> pixels;
    // Rows are padded to a multiple of 4 bytes: an indexed row of width 1 takes 4 bytes, and so
    // does a 24-bit one, while a 24-bit row of width 300 takes exactly 900. WritePixels gets the
    // same stride, so the two must agree.
    const UINT stride = indexed ? (width + 3) / 4 * 4 : (width * 3 + 3) / 4 * 4;
    pixels.resize(size_t{stride} * height);
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            const COLORREF c = stripes.At(x, width);
            BYTE* p = &pixels[size_t{y} * stride + (indexed ? x : x * 3)];
            // An index must name the same stripe as its place in the palette made below: 0 left, 1
            // middle, 2 right. The stripe is found by its colour, so the three colours have to
            // differ.
            if (indexed) {
                *p = c == stripes.left ? 0 : c == stripes.middle ? 1 : 2;
            } else {
                // The 24-bit format stores blue first, whereas a COLORREF holds red in its lowest
                // byte.
                p[0] = GetBValue(c);
                p[1] = GetGValue(c);
                p[2] = GetRValue(c);
            }
        }
    }
    // The chain stops at the first failure and leaves the later pointers null, which the release
    // loop allows for. TRUE makes the stream own its memory block, so the block goes with the
    // stream's last reference.
    bool ok = SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
              SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
              SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
              SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
              SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format));
    // The palette has to be on the frame before WritePixels, since the bytes written are only
    // indexes into it. WICColor is alpha, red, green, blue from the top byte down: RGB(200, 30,
    // 40) becomes 0xFFC81E28.
    if (ok && indexed) {
        WICColor colours[3];
        const COLORREF all[3] = {stripes.left, stripes.middle, stripes.right};
        for (int i = 0; i < 3; ++i)
            colours[i] = 0xFF000000u | GetRValue(all[i]) << 16 | GetGValue(all[i]) << 8 | GetBValue(all[i]);
        ok = SUCCEEDED(factory->CreatePalette(&palette)) && SUCCEEDED(palette->InitializeCustom(colours, 3)) &&
             SUCCEEDED(frame->SetPalette(palette));
    }
    // With another format than the one asked for, the buffer's layout and stride would no longer
    // fit. The frame is committed before the encoder, and the stream holds a complete file only
    // after both.
    ok = ok && (IsEqualGUID(format, indexed ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR)) &&
         SUCCEEDED(frame->WritePixels(height, stride, static_cast<UINT>(pixels.size()), pixels.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    if (ok) {
        HGLOBAL global = nullptr;
        GetHGlobalFromStream(stream, &global);
        // The length is taken from the stream, because the memory block behind it can be larger
        // than what was written.
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        const void* data = GlobalLock(global);
        // Copied with an explicit length, as encoded pictures contain zero bytes, and before the
        // stream is released, which frees the block.
        bytes.assign(static_cast<const char*>(data), static_cast<size_t>(stat.cbSize.QuadPart));
        GlobalUnlock(global);
    }
    // Reached after success and failure alike. What was never created is still null, and the
    // factory goes after the objects it made.
    for (IUnknown* object : std::initializer_list<IUnknown*>{palette, frame, encoder, stream, factory}) {
        if (object)
            object->Release();
    }
    return bytes;
}

// Compares channel by channel. The byte values are widened to int before subtracting, so the
// difference may be negative without wrapping. With tolerance 12 a red of 200 accepts 188 but not
// 187; with 0 all three channels must be equal.
bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// The screen's pixel at a point of `window`'s client area, once it is
// within `tolerance` of `want` or after a second of waiting for the paint.
COLORREF ScreenPixel(HWND window, POINT point, COLORREF want, int tolerance)
{
    ClientToScreen(window, &point);
    COLORREF seen = CLR_INVALID;
    // At most 50 reads, 20 ms apart. A match ends the wait at once, so only a wrong colour costs
    // the whole second.
    for (int waited = 0; waited < 1000; waited += 20) {
        HDC screen = GetDC(nullptr);
        seen = GetPixel(screen, point.x, point.y);
        ReleaseDC(nullptr, screen);
        if (Near(seen, want, tolerance))
            break;
        Sleep(20);
    }
    // On a timeout this is the last colour read, which the caller puts in its message.
    return seen;
}

// Red, green, blue for failure messages: RGB(200, 30, 40) gives #C81E28.
std::string Hex(COLORREF c)
{
    char text[16];
    snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Waits at most five seconds, so a dialog that hangs cannot hang the test. The result starts at 0
// for a message that gets no answer.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result);
    return static_cast<LRESULT>(result);
}

// Where the picture is drawn in its box: reduced to fit, never enlarged,
// centred.
RECT ShownRect(const RECT& box, UINT width, UINT height)
{
    const int w = box.right - box.left, h = box.bottom - box.top;
    // The 1.0 keeps small pictures at their own size. A 2000 x 1500 picture in a 500 x 300 box has
    // the ratios 0.25 and 0.2; the smaller wins and gives 400 x 300, with 50 pixels free on either
    // side.
    const double scale = std::min({1.0, static_cast<double>(w) / width, static_cast<double>(h) / height});
    // At least one pixel, so that a very long and thin picture does not round away to nothing.
    const int shownW = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int shownH = std::max(1, static_cast<int>(std::lround(height * scale)));
    const int left = box.left + (w - shownW) / 2, top = box.top + (h - shownH) / 2;
    return {left, top, left + shownW, top + shownH};
}

// Gathers failures instead of asserting, so one look can report several wrong points. It starts
// out as ok, therefore a Look that no step has touched also reads as a success.
struct Look {
    bool ok = true;
    std::string problems;
    void Expect(bool condition, const std::string& what)
    {
        if (!condition) {
            ok = false;
            problems += what + "; ";
        }
    }
};

// Checks on the screen that the picture fills its shown rectangle with its
// stripes and the box around it with the background.
void LookAtPicture(HWND dialog, UINT width, UINT height, const Stripes& stripes, COLORREF background, int tolerance,
                   Look& look)
{
    HWND box = GetDlgItem(dialog, CellPictureId);
    look.Expect(box && IsWindowVisible(box), "no visible picture box");
    if (!box)
        return;
    RECT boxRect{};
    GetWindowRect(box, &boxRect);
    // From screen to the dialog's client coordinates, the ones ScreenPixel expects together with
    // the dialog's handle.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&boxRect), 2);
    const RECT shown = ShownRect(boxRect, width, height);
    const int shownW = shown.right - shown.left;
    // The bottom edge lies outside the picture, hence the - 1: for top 10 and bottom 11 this gives
    // 10, the only row.
    const int midY = (shown.top + shown.bottom - 1) / 2;
    // The centre of each stripe, where the picture is wide enough to have
    // them apart; a 1 x 1 picture is its centre only.
    std::vector<std::pair<int, COLORREF>> probes{{shown.left + (shownW - 1) / 2, stripes.At(width / 2, width)}};
    // From 16 pixels on, an eighth of the width lies well inside an outer quarter. At exactly 16
    // the quarters are 0 to 3 and 12 to 15, and the probes fall on 2 and 13.
    if (shownW >= 16) {
        probes.push_back({shown.left + shownW / 8, stripes.left});
        probes.push_back({shown.right - 1 - shownW / 8, stripes.right});
    }
    for (const auto& [x, want] : probes) {
        const COLORREF seen = ScreenPixel(dialog, {x, midY}, want, tolerance);
        look.Expect(Near(seen, want, tolerance), "at " + std::to_string(x) + "," + std::to_string(midY) + " " +
                                                     Hex(seen) + " for " + Hex(want));
    }
    // Beside a picture smaller than its box: the background.
    if (shown.left - boxRect.left > 4) {
        // With a margin of at least 5 pixels, 3 to the left of the picture is still inside the
        // box. Tolerance is 0 even for a JPEG, since the background never went through the codec.
        const COLORREF seen = ScreenPixel(dialog, {shown.left - 3, midY}, background, 0);
        look.Expect(seen == background, "beside it " + Hex(seen) + " for the background " + Hex(background));
    }
}

struct Case {
    const char* name;
    GUID container;
    UINT width, height;
    const wchar_t* kind;
    int tolerance;  // JPEG's colours come back near, not equal
};

// Any two of these differ by at least 100 in some channel, so a tolerance of 12 cannot take one
// stripe for another. Encode also relies on the three being distinct.
const Stripes Colours{RGB(200, 30, 40), RGB(20, 160, 60), RGB(30, 60, 210)};

// Runs every case in the light and the dark look, and in each run looks three times: as opened,
// after a resize, and after switching to the text and back. The steps only record into locals; the
// expectations follow once the driver has finished.
TEST(Picture, ShownAsThePictureWithItsDescriptionAndTheBytesSwitch)
{
    ComOn com;
    // The sizes cover a single pixel, pictures shown unreduced, and ones limited by width or by
    // height. Only the JPEG needs a tolerance.
    const Case cases[] = {
        {"a 1 x 1 PNG", GUID_ContainerFormatPng, 1, 1, L"PNG", 0},
        {"a PNG smaller than the dialog", GUID_ContainerFormatPng, 120, 80, L"PNG", 0},
        {"a PNG larger than the dialog", GUID_ContainerFormatPng, 2000, 1500, L"PNG", 0},
        {"a JPEG", GUID_ContainerFormatJpeg, 400, 300, L"JPEG", 12},
        {"a GIF", GUID_ContainerFormatGif, 64, 40, L"GIF", 0},
        {"a BMP taller than the dialog", GUID_ContainerFormatBmp, 300, 900, L"BMP", 0},
    };
    for (bool dark : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ""));
            const std::string bytes = Encode(c.container, c.width, c.height, Colours);
            ASSERT_FALSE(bytes.empty()) << "the system could not encode it";
            ListerWindow owner;
            CellDialogData data;
            data.title = L"picture";
            data.text = L"[BLOB] hex";
            data.readOnly = true;
            data.dark = dark;
            data.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
            data.pictureBytes = bytes;
            // The dark look has its own palette; the light one follows the system's button face
            // colour, which can differ between machines and is therefore asked for.
            const COLORREF background = dark ? DarkPalette.background : GetSysColor(COLOR_BTNFACE);

            // One Look for each stage, so a failure names the stage it happened in.
            Look look, afterResize, afterSwitchBack;
            bool bytesShown = false, pictureHidden = false;
            DialogScript script;
            script.owner = owner.hwnd;
            script.steps = {
                {DialogStep::Kind::Custom, 0, {}, 0,
                 [&](HWND dialog) {
                     LookAtPicture(dialog, c.width, c.height, Colours, background, c.tolerance, look);
                     return true;
                 }},
                {DialogStep::Kind::Custom, 0, {}, 0,
                 [&](HWND dialog) {
                     // SWP_NOMOVE makes the two zeros meaningless; only the size changes.
                     // LookAtPicture reads the box's rectangle afresh, so the expected place
                     // follows the new layout.
                     SetWindowPos(dialog, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
                     LookAtPicture(dialog, c.width, c.height, Colours, background, c.tolerance, afterResize);
                     return true;
                 }},
                {DialogStep::Kind::Custom, 0, {}, 0,
                 [&](HWND dialog) {
                     // Sent, not posted: when the call returns the click has been handled, and the
                     // visibility read next is the new state.
                     Send(GetDlgItem(dialog, CellBytesId), BM_CLICK);
                     bytesShown = IsWindowVisible(GetDlgItem(dialog, CellEditId)) != FALSE;
                     pictureHidden = !IsWindowVisible(GetDlgItem(dialog, CellPictureId));
                     Send(GetDlgItem(dialog, CellBytesId), BM_CLICK);
                     LookAtPicture(dialog, c.width, c.height, Colours, background, c.tolerance, afterSwitchBack);
                     return true;
                 }},
            };
            // Made before the dialog is shown, since its steps act on the open dialog. They write
            // to the locals above by reference, so nothing may read those before Finish.
            DialogDriver driver(script);
            ShowCellDialog(owner.hwnd, data);
            const DialogReport report = driver.Finish();
            // Has to come first: without a dialog no step runs, and the untouched Looks would
            // pass.
            ASSERT_TRUE(report.found);
            EXPECT_TRUE(look.ok) << look.problems;
            EXPECT_TRUE(afterResize.ok) << "after a resize: " << afterResize.problems;
            EXPECT_TRUE(bytesShown && pictureHidden) << "\"Bytes\" did not switch to the text";
            EXPECT_TRUE(afterSwitchBack.ok) << "switched back: " << afterSwitchBack.problems;
            // The numbers are the picture's own size and the length of its encoded bytes, not the
            // size it is reduced to on the screen.
            EXPECT_EQ(report.ControlText(CellPictureLineId), std::wstring(c.kind) + L", " + std::to_wstring(c.width) +
                                                                 L" x " + std::to_wstring(c.height) + L", " +
                                                                 std::to_wstring(bytes.size()) + L" bytes");
            ASSERT_NE(report.Control(CellBytesId), nullptr);
            EXPECT_EQ(report.Control(CellBytesId)->text, L"Bytes");
        }
    }
}

// Bytes no codec takes, and a picture too large to decode, show as text.
TEST(Picture, WhatIsNoPictureShowsAsHex)
{
    ComOn com;
    std::string png = Encode(GUID_ContainerFormatPng, 20, 20, Colours);
    // Ensures that the 16 bytes kept below, and half of the file, are real pieces of a PNG.
    ASSERT_GT(png.size(), 40u);
    // The 16 bytes are the PNG signature and the length and type of the first chunk; filler takes
    // the place of the chunk's content. Together 216 bytes.
    const std::string startsLikePng = png.substr(0, 16) + std::string(200, '\x5A');
    // A bitmap's header claiming 20000 x 10000 pixels, with no pixel after it.
    std::string huge = "BM";
    // Appends the lowest byte first, as bitmap headers need it: 54 becomes 36 00 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            huge += static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&](uint16_t v) {
        huge += static_cast<char>(v);
        huge += static_cast<char>(v >> 8);
    };
    // The 14-byte file header: "BM", file size, a reserved field and the offset of the pixels,
    // which is 14 + 40 = 54. The pixels claimed are 20000 x 10000 x 3 = 600000000 bytes; a row of
    // 60000 is a multiple of 4 and needs no padding.
    put32(54 + 600000000u), put32(0), put32(54);
    // The 40-byte info header. The calls are in the order of its fields, so none can be moved.
    put32(40), put32(20000), put32(10000), put16(1), put16(24), put32(0), put32(600000000u), put32(2835), put32(2835),
        put32(0), put32(0);
    struct NoPicture {
        const char* name;
        std::string bytes;
        std::wstring line;  // the line under the text, empty for none
    };
    const NoPicture cases[] = {
        {"starts like a PNG", startsLikePng, L""},
        {"a PNG cut short", png.substr(0, png.size() / 2), L""},
        {"200 megapixels", huge, L"picture too large to show: 20000 x 10000"},
    };
    for (const NoPicture& c : cases) {
        SCOPED_TRACE(c.name);
        ListerWindow owner;
        CellDialogData data;
        data.title = L"blob";
        data.text = L"[BLOB 216 B] 89504E47";
        data.readOnly = true;
        data.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        data.pictureBytes = c.bytes;
        bool editVisible = false;
        DialogScript script;
        script.owner = owner.hwnd;
        script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) {
                             editVisible = IsWindowVisible(GetDlgItem(dialog, CellEditId)) != FALSE;
                             return true;
                         }}};
        DialogDriver driver(script);
        ShowCellDialog(owner.hwnd, data);
        const DialogReport report = driver.Finish();
        ASSERT_TRUE(report.found);
        EXPECT_TRUE(editVisible);
        EXPECT_EQ(report.ControlText(CellEditId), data.text);
        // The picture box and the switch must not exist at all here, unlike the first test, where
        // the box is merely hidden while the text shows.
        EXPECT_EQ(report.Control(CellPictureId), nullptr);
        EXPECT_EQ(report.Control(CellBytesId), nullptr);
        EXPECT_EQ(report.ControlText(CellPictureLineId), c.line);
    }
}

// End to end: a picture stored in a table opens as the picture on a double
// click, read from the file whole.
TEST(Picture, ABlobInATableOpensAsThePicture)
{
    ComOn com;
    const std::string png = Encode(GUID_ContainerFormatPng, 300, 200, Colours);
    ASSERT_FALSE(png.empty());
    std::string hex;
    // Unsigned, because a byte such as 0x89 would turn negative as a plain char and print as more
    // than two digits.
    for (unsigned char b : png) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    TempDir dir;
    const std::wstring path = dir.File(L"pictures.db");
    MakeDatabase(path, "CREATE TABLE p(name, image); INSERT INTO p VALUES ('stripes', x'" + hex + "');");
    OwnViewer open(path);
    Look look;
    DialogScript script;
    script.owner = open.lister.hwnd;
    script.title = L"image (read-only)";
    script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) {
                         // The viewer is expected in the light look, and a PNG loses nothing, so
                         // the tolerance is 0.
                         LookAtPicture(dialog, 300, 200, Colours, GetSysColor(COLOR_BTNFACE), 0, look);
                         return true;
                     }}};
    DialogDriver driver(script);
    // Column 0 of the grid is the row number, so `image`, the table's second column, is 2.
    ClickCell(open.viewer().grid, 0, 2, true);
    const DialogReport report = driver.Finish();
    ASSERT_TRUE(report.found) << "no cell dialog; closed " << Narrow(report.strayTitle);
    EXPECT_TRUE(look.ok) << look.problems;
    // The byte count must equal the whole encoded file; a value cut short on its way from the
    // table would show a smaller number.
    EXPECT_EQ(report.ControlText(CellPictureLineId), L"PNG, 300 x 200, " + std::to_wstring(png.size()) + L" bytes");
}

}  // namespace

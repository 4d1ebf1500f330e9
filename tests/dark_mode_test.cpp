// The host asks for dark mode with show flag 128, at load or later with the
// "new parameters" command. Dark means dark in what the controls answer and
// in what reaches the screen: an answer can be right while a control still
// paints itself light.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/dialogs.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

// A bit in the show flags, so it can come with others: DarkMode | 0x3 is 131. The command takes a
// complete new set of flags, and a set without this bit means light.
constexpr int DarkMode = 128;
constexpr int NewParameters = 2;

// Weighted brightness from 0 (black) to 1 (white). The dark background 1E1E1E gives 30 / 255,
// about 0.12, which is under both dark limits used below (0.2 and 0.3). CLR_INVALID has all
// channels at 255 and gives 1.
double Luminance(COLORREF colour)
{
    return (0.299 * GetRValue(colour) + 0.587 * GetGValue(colour) + 0.114 * GetBValue(colour)) / 255.0;
}

// What the screen shows at a point of a window's client area.
COLORREF ScreenPixel(HWND window, POINT point)
{
    // The point is the function's own copy, turned into screen coordinates because the DC below
    // covers the whole screen.
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

// Painted and in front of every other test's windows.
void BringToScreen(HWND lister)
{
    // Pixels are read from the screen itself, so a window lying over this one would be measured in
    // its place.
    SetWindowPos(lister, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(lister, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpMessages();
    // The screen can lag behind the painting, so it gets a moment, and messages that came
    // meanwhile are handled before anything is read.
    Sleep(100);
    PumpMessages();
}

// What the screen shows over a rectangle of a window's client area, row by
// row; empty when it cannot be read.
std::vector<COLORREF> ScreenPixels(HWND window, RECT rect)
{
    // Treats the rectangle as two points and moves both corners to screen coordinates.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    std::vector<COLORREF> colours;
    if (width <= 0 || height <= 0)
        return colours;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At four bytes a pixel the rows need no padding, so one index from 0 to width * height - 1
    // walks the whole image.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY)) {
            // GDI may still hold the copy in its batch; the bitmap's memory is read directly, so
            // the copy has to be finished first.
            GdiFlush();
            const auto* pixels = static_cast<const DWORD*>(bits);
            // The bitmap keeps red in the high byte and a COLORREF keeps it in the low one, so the
            // channels are taken apart and put together again: 0x00264F78 becomes RGB(0x26, 0x4F,
            // 0x78), which is 0x00784F26.
            for (int i = 0; i < width * height; ++i)  // 0x00RRGGBB
                colours.push_back(RGB((pixels[i] >> 16) & 0xFF, (pixels[i] >> 8) & 0xFF, pixels[i] & 0xFF));
        }
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colours;
}

// Names the channels in the order red, green, blue, so that a failed comparison reads like the
// constants in the tests. The longest text is 13 characters and its terminator.
std::string Rgb(COLORREF colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "RGB(%02X,%02X,%02X)", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return text;
}

// Finds the fill colour of an area that also holds text: the strokes and their blended edges are
// outnumbered by the background. A tie goes to the lowest value, since the map is ordered, and an
// empty list gives CLR_INVALID.
COLORREF MostCommon(const std::vector<COLORREF>& colours)
{
    std::map<COLORREF, size_t> counts;
    for (COLORREF colour : colours)
        ++counts[colour];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? CLR_INVALID : most->first;
}

// The brush is kept as its colour, with CLR_INVALID when the window answered with none.
struct ControlColours {
    COLORREF text, background, brush;
};

// The viewer window's answer to a control's WM_CTLCOLOR* message.
ControlColours AskControlColours(HWND viewerWindow, UINT message, HWND control)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // Marker colours show whether the window set its own. A text colour left alone reads back as
    // 1, 2, 3, with a luminance under 0.01, and fails the check for light text.
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(viewerWindow, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    // The brush stays the property of the window that answered, so it is only described here and
    // not deleted.
    LOGBRUSH described{};
    if (brush)
        GetObjectW(brush, sizeof described, &described);
    const ControlColours colours{GetTextColor(dc), GetBkColor(dc), brush ? described.lbColor : CLR_INVALID};
    DeleteDC(dc);
    return colours;
}

// Compared as a whole, so a switch that restores two of the three colours still fails.
struct GridColours {
    COLORREF background, text, textBackground;
    bool operator==(const GridColours&) const = default;
};

// Asks the list view what it was told to use; whether it paints that way is for ExpectScreen to
// find out.
GridColours GridColoursOf(HWND grid)
{
    return {static_cast<COLORREF>(SendMessageW(grid, LVM_GETBKCOLOR, 0, 0)),
            static_cast<COLORREF>(SendMessageW(grid, LVM_GETTEXTCOLOR, 0, 0)),
            static_cast<COLORREF>(SendMessageW(grid, LVM_GETTEXTBKCOLOR, 0, 0))};
}

// Points of the viewer where only background shows: no text, no line.
struct Sample {
    const char* name;
    HWND window;
    // In client coordinates of the window beside it, not of the viewer.
    POINT point;
};

std::vector<Sample> BackgroundSamples(const ViewerInstance& viewer)
{
    std::vector<Sample> samples;
    RECT grid{};
    GetClientRect(viewer.grid, &grid);
    // Low in the grid and right of the middle, away from the few rows at the top.
    samples.push_back({"grid body", viewer.grid, {grid.right * 3 / 4, grid.bottom - 12}});

    HWND header = GridHeader(viewer.grid);
    RECT item{};
    // Item 1 is the first data column, the one the tests read with ItemText. Three pixels in from
    // its corner misses both the divider and the caption.
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    samples.push_back({"header", header, {item.left + 3, item.top + 3}});

    COMBOBOXINFO combo{};
    // GetComboBoxInfo fails unless the size is set beforehand.
    combo.cbSize = sizeof combo;
    GetComboBoxInfo(viewer.tableCombo, &combo);
    // rcItem is the field without the arrow button; its right end is clear of the chosen table's
    // name.
    samples.push_back({"table list field", viewer.tableCombo, {combo.rcItem.right - 4, (combo.rcItem.top + combo.rcItem.bottom) / 2}});

    RECT button{};
    GetClientRect(viewer.fontButton, &button);
    samples.push_back({"font button", viewer.fontButton, {button.left + 5, button.top + 5}});

    // Its right end, clear of the cue text at its left.
    RECT box{};
    GetClientRect(viewer.filterBox, &box);
    samples.push_back({"filter box", viewer.filterBox, {box.right - 4, box.bottom / 2}});

    RECT status{};
    GetClientRect(viewer.statusLine, &status);
    samples.push_back({"status line", viewer.statusLine, {status.right - 3, status.bottom / 2}});
    return samples;
}

// Prints the raw COLORREF, so blue comes first: RGB(0x26, 0x4F, 0x78) reads 784F26, unlike in Rgb.
std::string Hex(COLORREF colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(colour));
    return text;
}

// Reads the real screen, so BringToScreen has to run first. The limits leave a gap from 0.3 to
// 0.6, and a middling grey fails in either mode.
void ExpectScreen(const ViewerInstance& viewer, bool dark)
{
    for (const Sample& sample : BackgroundSamples(viewer)) {
        const COLORREF colour = ScreenPixel(sample.window, sample.point);
        // CLR_INVALID would pass for white.
        if (colour == CLR_INVALID) {
            ADD_FAILURE() << sample.name << ": no pixel could be read";
            continue;
        }
        if (dark)
            EXPECT_LT(Luminance(colour), 0.3) << sample.name << " paints " << Hex(colour);
        else
            EXPECT_GT(Luminance(colour), 0.6) << sample.name << " paints " << Hex(colour);
    }
}

// The state a change of colours must not touch. The selection is kept twice, as the viewer records
// it and as the list view reports it, so the two cannot drift apart unnoticed.
struct Shown {
    int count;
    std::wstring firstCell, lastCell;
    int sortColumn;
    bool ascending;
    int selRow, selColumn;
    int selectedItem;
    bool operator==(const Shown&) const = default;
};

Shown ShownOf(const ViewerInstance& viewer)
{
    const int count = ItemCount(viewer.grid);
    // The values follow the order of the fields. Several neighbours are plain ints, so a swapped
    // pair would compile and compare the wrong things. The grid needs at least one row for the
    // last cell.
    return {count,
            ItemText(viewer.grid, 0, 1),
            ItemText(viewer.grid, count - 1, 1),
            viewer.sortColumn,
            viewer.sortAscending,
            viewer.selRow,
            viewer.selColumn,
            static_cast<int>(SendMessageW(viewer.grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED))};
}

struct Fixture {
    TempDir dir;
    // Must stay below dir: members are initialised in the order of declaration, and this one uses
    // it.
    std::wstring path = dir.File(L"dark.db");
    Fixture()
    {
        // The names are out of order on purpose: unsorted, the first row is pear and apple is row
        // 1; sorted, apple comes first.
        MakeDatabase(path, "CREATE TABLE t(name, n); INSERT INTO t VALUES ('pear', 3), ('apple', 1), ('fig', 2);");
    }
};

TEST(DarkMode, FlagAtLoadDarkensEveryControlAndTheCommandSwitchesBackAtOnce)
{
    Fixture files;
    // A light viewer says what light is: its own colours.
    GridColours light{};
    ControlColours lightStatus{}, lightList{};
    {
        // This viewer lives only in this block, so its topmost window is gone before the dark one
        // is measured.
        OpenViewer plain(files.path);
        light = GridColoursOf(plain.viewer().grid);
        lightStatus = AskControlColours(plain.window, WM_CTLCOLORSTATIC, plain.viewer().statusLine);
        lightList = AskControlColours(plain.window, WM_CTLCOLORLISTBOX, plain.viewer().tableCombo);
        BringToScreen(plain.lister.hwnd);
        ExpectScreen(plain.viewer(), false);
    }

    ListerWindow lister;
    std::wstring path = files.path;
    // The path is passed as a writable buffer, hence the copy. This window is loaded without
    // OpenViewer to give it the flags, so the test closes it itself.
    HWND window = LoadPlugin().ListLoadW(lister.hwnd, path.data(), DarkMode | 0x3);
    ASSERT_NE(window, nullptr);
    PumpMessages();
    ViewerInstance& viewer = *InstanceOf(window);

    const GridColours dark = GridColoursOf(viewer.grid);
    EXPECT_LT(Luminance(dark.background), 0.2);
    EXPECT_GT(Luminance(dark.text), 0.8);
    // A different colour here would put a box behind the text of each cell.
    EXPECT_EQ(dark.textBackground, dark.background);
    for (const auto& [name, message, control] :
         {std::tuple{"status line", WM_CTLCOLORSTATIC, viewer.statusLine},
          std::tuple{"drop-down list", WM_CTLCOLORLISTBOX, viewer.tableCombo}}) {
        SCOPED_TRACE(name);
        const ControlColours answer = AskControlColours(window, message, control);
        EXPECT_LT(Luminance(answer.background), 0.2);
        EXPECT_GT(Luminance(answer.text), 0.8);
        // The brush fills the area around the text and the background colour lies right behind it;
        // if they differed, the text would stand on a patch.
        EXPECT_EQ(answer.brush, answer.background);
    }

    // A sort and a selection, which the switches must leave alone.
    ClickHeader(viewer.grid, 1);
    // Sorted, the rows are apple, fig, pear, so this selects fig's number.
    ClickCell(viewer.grid, 1, 2);
    const Shown before = ShownOf(viewer);
    // Pins the starting state; without it, a sort or click that did nothing would make the later
    // comparisons pass for no reason.
    ASSERT_EQ(before.count, 3);
    ASSERT_EQ(before.firstCell, L"apple");
    ASSERT_EQ(before.selRow, 1);

    BringToScreen(lister.hwnd);
    {
        SCOPED_TRACE("dark");
        ExpectScreen(viewer, true);
    }

    // The same flags as at load, less the dark bit. The command answers 0 when it is carried out;
    // a refused one answers 1.
    EXPECT_EQ(LoadPlugin().ListSendCommand(window, NewParameters, 0x3), 0);
    // Exact equality with the light viewer's colours, so nothing of the dark palette may linger
    // and no light colour is written into the test.
    EXPECT_EQ(GridColoursOf(viewer.grid), light);
    const ControlColours status = AskControlColours(window, WM_CTLCOLORSTATIC, viewer.statusLine);
    EXPECT_EQ(status.text, lightStatus.text);
    EXPECT_EQ(status.background, lightStatus.background);
    const ControlColours list = AskControlColours(window, WM_CTLCOLORLISTBOX, viewer.tableCombo);
    EXPECT_EQ(list.text, lightList.text);
    EXPECT_EQ(list.background, lightList.background);
    EXPECT_EQ(ShownOf(viewer), before);
    BringToScreen(lister.hwnd);
    {
        SCOPED_TRACE("back to light");
        ExpectScreen(viewer, false);
    }

    // This time the dark bit comes alone, so dark cannot depend on the other two.
    EXPECT_EQ(LoadPlugin().ListSendCommand(window, NewParameters, DarkMode), 0);
    EXPECT_EQ(GridColoursOf(viewer.grid), dark);
    EXPECT_EQ(ShownOf(viewer), before);
    BringToScreen(lister.hwnd);
    {
        SCOPED_TRACE("dark again");
        ExpectScreen(viewer, true);
    }
    LoadPlugin().ListCloseWindow(window);
}

// The list view would paint a selected row in the system's highlight; in
// dark mode it shows white text on the palette's blue, and the rows around it
// keep the dark background.
TEST(DarkMode, ASelectedRowShowsWhiteTextOnTheSelectionBlue)
{
    // The palette's exact values, which must change here whenever the viewer's do.
    constexpr COLORREF SelectionText = RGB(0xFF, 0xFF, 0xFF);
    constexpr COLORREF SelectionBackground = RGB(0x26, 0x4F, 0x78);
    constexpr COLORREF Background = RGB(0x1E, 0x1E, 0x1E);
    Fixture files;
    ListerWindow lister;
    std::wstring path = files.path;
    HWND window = LoadPlugin().ListLoadW(lister.hwnd, path.data(), DarkMode);
    ASSERT_NE(window, nullptr);
    PumpMessages();
    HWND grid = InstanceOf(window)->grid;
    // The middle of three unsorted rows, so there is an unselected row on each side to compare.
    ClickCell(grid, 1, 1);
    ASSERT_EQ(SendMessageW(grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    ASSERT_EQ(ItemText(grid, 1, 1), L"apple");
    BringToScreen(lister.hwnd);

    // Inside each row, clear of the grid lines at its edges.
    auto rowInside = [&](int item) {
        RECT row{};
        // The list view reads from this field which part of the row is wanted, then overwrites the
        // rectangle with the answer.
        row.left = LVIR_BOUNDS;
        SendMessageW(grid, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
        return RECT{row.left + 2, row.top + 2, row.right - 2, row.bottom - 2};
    };
    for (const auto& [name, item, background] :
         {std::tuple{"the row above", 0, Background}, std::tuple{"the selected row", 1, SelectionBackground},
          std::tuple{"the row below", 2, Background}}) {
        const std::vector<COLORREF> pixels = ScreenPixels(grid, rowInside(item));
        ASSERT_FALSE(pixels.empty()) << name << ": no pixels could be read";
        // The most common colour ignores the text in the row, and comparing the printed forms
        // makes a failure readable.
        EXPECT_EQ(Rgb(MostCommon(pixels)), Rgb(background)) << name;
    }

    // The text of the selected cell: white where its strokes are.
    RECT cell{};
    // On the way in, top holds the column and left the part wanted; both are overwritten by the
    // answer.
    cell.top = 1;
    cell.left = LVIR_LABEL;
    SendMessageW(grid, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell));
    const RECT inside = rowInside(1);
    // Keeps the cell's own width but takes the row's trimmed height, so a grid line cannot supply
    // the white that is looked for.
    cell.top = inside.top;
    cell.bottom = inside.bottom;
    const std::vector<COLORREF> text = ScreenPixels(grid, cell);
    // The failure message below dereferences the brightest pixel, which needs a list that is not
    // empty.
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(std::find(text.begin(), text.end(), SelectionText) != text.end())
        << "no white in the selected cell; its brightest is "
        << Rgb(*std::max_element(text.begin(), text.end(),
                                 [](COLORREF a, COLORREF b) { return Luminance(a) < Luminance(b); }));
    LoadPlugin().ListCloseWindow(window);
}

// Runs the light case too, so a dialog that is dark whatever the flag says fails as well.
TEST(DarkMode, TheCellDialogOpensDark)
{
    Fixture files;
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ListerWindow lister;
        std::wstring path = files.path;
        HWND window = LoadPlugin().ListLoadW(lister.hwnd, path.data(), dark ? DarkMode : 0);
        ASSERT_NE(window, nullptr);
        PumpMessages();
        ViewerInstance& viewer = *InstanceOf(window);
        SetWindowPos(lister.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

        // The dialog is brought up and painted by its own thread, inside its
        // modal loop: the driver asks for it with a bounded send.
        HWND shownDialog = nullptr;
        ThreadActor bringUp([&] {
            SetWindowPos(shownDialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            RedrawWindow(shownDialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        });
        // Filled while the dialog is open and checked only after the driver has finished.
        std::vector<std::pair<std::string, COLORREF>> seen;
        DialogScript script;
        script.owner = lister.hwnd;
        // The dialog is titled with the column's name, here the first data column.
        script.title = L"name";
        script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) {
                             // Set before the send, because bringUp reads it through its
                             // reference.
                             shownDialog = dialog;
                             // Returning false marks the step as not done, which the check of
                             // stepsDone reports.
                             if (!bringUp.Send())
                                 return false;
                             Sleep(150);
                             HWND edit = GetDlgItem(dialog, 150);
                             HWND cancel = GetDlgItem(dialog, IDCANCEL);
                             RECT editRect{}, buttonRect{}, client{};
                             GetClientRect(edit, &editRect);
                             GetClientRect(cancel, &buttonRect);
                             GetClientRect(dialog, &client);
                             seen.push_back({"edit box", ScreenPixel(edit, {editRect.right - 30, editRect.bottom - 10})});
                             seen.push_back({"button", ScreenPixel(cancel, {buttonRect.left + 5, buttonRect.top + 5})});
                             // A strip just above the bottom edge, where the dialog's own
                             // background shows.
                             seen.push_back({"dialog", ScreenPixel(dialog, {client.right / 2, client.bottom - 3})});
                             return true;
                         }}};
        script.button = IDCANCEL;
        // Has to exist before the click: the click opens the modal dialog and does not return
        // until the driver has closed it.
        DialogDriver driver(script);
        ClickCell(viewer.grid, 0, 1, true);
        const DialogReport report = driver.Finish();
        ASSERT_TRUE(report.found);
        ASSERT_EQ(report.stepsDone, std::vector<bool>{true}) << "the dialog's thread did not bring it up in time";
        ASSERT_EQ(seen.size(), 3u);
        for (const auto& [name, colour] : seen) {
            if (colour == CLR_INVALID) {
                ADD_FAILURE() << name << ": no pixel could be read";
                continue;
            }
            if (dark)
                EXPECT_LT(Luminance(colour), 0.3) << name << " paints " << Hex(colour);
            else
                EXPECT_GT(Luminance(colour), 0.6) << name << " paints " << Hex(colour);
        }
        LoadPlugin().ListCloseWindow(window);
    }
}

}  // namespace

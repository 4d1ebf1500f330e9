// The viewer window: its four controls, their layout after a resize, the
// saved font and the font chooser.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "support/dialogs.h"
#include "support/harness.h"
#include "viewer/instance.h"

namespace {

const wchar_t SettingsKey[] = L"Software\\Tessaline";
const wchar_t FontValueName[] = L"Font";
constexpr int FaceNameCombo = 0x470;  // the font chooser's face list (cmb1)

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

LONG_PTR Style(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

std::wstring MakeTwoTables(const TempDir& dir)
{
    const std::wstring path = dir.File(L"two.db");
    MakeDatabase(path,
                 "CREATE TABLE one(a, b); INSERT INTO one VALUES (1, 'x'), (2, 'y');"
                 "CREATE TABLE two(c); INSERT INTO two VALUES ('z');");
    return path;
}

// ---- the keyboard focus ------------------------------------------------------------

// The test programs share one wineserver, and a window that another program
// shows may take the foreground, and with it this thread's focus, at any
// moment. So the focus is watched as it is handed out: a hook on this thread
// records the last window that received WM_SETFOCUS.
HWND lastFocused;

LRESULT CALLBACK WatchFocus(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_SETFOCUS)
        lastFocused = message->hwnd;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class FocusWatch {
public:
    FocusWatch() : hook_(SetWindowsHookExW(WH_CALLWNDPROC, WatchFocus, nullptr, GetCurrentThreadId()))
    {
        lastFocused = nullptr;
        EXPECT_NE(hook_, nullptr);
    }
    ~FocusWatch() { UnhookWindowsHookEx(hook_); }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

private:
    HHOOK hook_;
};

// The focus ended in the grid: the last window to get it was the grid, and
// while the Lister still has the foreground, GetFocus says so too.
void ExpectFocusInGrid(const ViewerInstance& viewer, HWND lister)
{
    EXPECT_EQ(lastFocused, viewer.grid);
    if (GetForegroundWindow() == lister) {
        EXPECT_EQ(GetFocus(), viewer.grid);
    }
}

// ---- the registry value ----------------------------------------------------------

struct RegistryValue {
    bool exists = false;
    DWORD type = 0;
    std::string bytes;
    bool operator==(const RegistryValue&) const = default;
};

void PrintTo(const RegistryValue& value, std::ostream* out)
{
    if (!value.exists) {
        *out << "(no value)";
        return;
    }
    *out << "type " << value.type << ", " << value.bytes.size() << " bytes";
    if (value.bytes.size() == sizeof(LOGFONTW)) {
        LOGFONTW font;
        memcpy(&font, value.bytes.data(), sizeof font);
        *out << " (face " << Narrow(std::wstring(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE)))
             << ", height " << font.lfHeight << ")";
    }
}

RegistryValue ReadFontValue()
{
    RegistryValue value;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    if (RegQueryValueExW(key, FontValueName, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.bytes.resize(size);
        value.exists = RegQueryValueExW(key, FontValueName, nullptr, &value.type,
                                        reinterpret_cast<BYTE*>(value.bytes.data()), &size) == ERROR_SUCCESS;
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    return value;
}

void WriteFontValue(const RegistryValue& value)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value.exists) {
        EXPECT_EQ(RegSetValueExW(key, FontValueName, 0, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                                 static_cast<DWORD>(value.bytes.size())),
                  ERROR_SUCCESS);
    } else {
        RegDeleteValueW(key, FontValueName);
    }
    RegCloseKey(key);
}

// Every test program shares the registry: the value is changed only around
// the moment it is read (or written) by a viewer, and always put back.
class ScopedFontValue {
public:
    ScopedFontValue() : saved_(ReadFontValue()) {}
    ~ScopedFontValue() { Restore(); }
    void Set(DWORD type, std::string bytes) { WriteFontValue({true, type, std::move(bytes)}); }
    void Restore()
    {
        if (!restored_)
            WriteFontValue(saved_);
        restored_ = true;
    }

private:
    RegistryValue saved_;
    bool restored_ = false;
};

LOGFONTW MakeLogFont(const wchar_t* face, int height)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

std::string Bytes(const LOGFONTW& font) { return std::string(reinterpret_cast<const char*>(&font), sizeof font); }

LOGFONTW MessageFont()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics.lfMessageFont;
}

LOGFONTW FontOf(HFONT font)
{
    LOGFONTW described{};
    EXPECT_EQ(GetObjectW(font, sizeof described, &described), static_cast<int>(sizeof described));
    return described;
}

// The font set on each control is the instance's, and is described by logFont.
void ExpectFontOnAllControls(const ViewerInstance& viewer, const LOGFONTW& expected)
{
    ASSERT_NE(viewer.font, nullptr);
    EXPECT_EQ(memcmp(&viewer.logFont, &expected, sizeof expected), 0)
        << "logFont face " << Narrow(viewer.logFont.lfFaceName) << ", height " << viewer.logFont.lfHeight;
    for (HWND control : {viewer.tableCombo, viewer.grid, viewer.statusLine, viewer.fontButton}) {
        SCOPED_TRACE(Narrow(ClassName(control)));
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        EXPECT_EQ(font, viewer.font);
        const LOGFONTW described = FontOf(font);
        EXPECT_EQ(std::wstring(described.lfFaceName), std::wstring(expected.lfFaceName));
        EXPECT_EQ(described.lfHeight, expected.lfHeight);
    }
}

// ---- layout ------------------------------------------------------------------------

int LayoutUnit(HWND combo)
{
    const int itemHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    return std::max(itemHeight, 16);
}

void ExpectRect(HWND control, int x, int y, int width, int height)
{
    const RECT rect = ChildRect(control);
    EXPECT_EQ(rect.left, x);
    EXPECT_EQ(rect.top, y);
    EXPECT_EQ(rect.right - rect.left, width);
    if (height >= 0) {
        EXPECT_EQ(rect.bottom - rect.top, height);
    }
}

// The rectangles for a client area of w by h. The table list's own height is
// that of its selection field, whatever it was moved with, so only its
// position and width are checked.
void ExpectLayout(const ViewerInstance& viewer, int w, int h)
{
    const int k = LayoutUnit(viewer.tableCombo);
    SCOPED_TRACE("client " + std::to_string(w) + " x " + std::to_string(h) + ", k " + std::to_string(k));
    {
        // They share the width left of the button and its gap: the box two
        // fifths of it, at least 80 pixels, the list at least 100, as far as
        // the window holds them.
        SCOPED_TRACE("table list and filter box");
        const int shared = std::max(w - 82, 0);
        const RECT list = ChildRect(viewer.tableCombo);
        const RECT box = ChildRect(viewer.filterBox);
        EXPECT_EQ(list.left, 0);
        EXPECT_EQ(list.top, 0);
        EXPECT_EQ(box.top, 0);
        EXPECT_EQ(box.bottom - box.top, k + 6);
        if (shared >= 182) {
            EXPECT_EQ(box.left, list.right + 2);
            EXPECT_EQ(box.right, shared);
            EXPECT_GE(list.right - list.left, 100);
            EXPECT_GE(box.right - box.left, 80);
            if (shared * 2 / 5 >= 80 && shared - shared * 2 / 5 - 2 >= 100) {
                EXPECT_EQ(box.right - box.left, shared * 2 / 5);
            }
        }
    }
    {
        SCOPED_TRACE("font button");
        ExpectRect(viewer.fontButton, w - 80, 0, 80, k + 6);
    }
    {
        SCOPED_TRACE("grid");
        ExpectRect(viewer.grid, 0, k + 10, w, std::max(h - 2 * k - 14, 0));
    }
    {
        SCOPED_TRACE("status line");
        ExpectRect(viewer.statusLine, 4, h - k - 2, std::max(w - 8, 0), k + 2);
    }
    // The same, said as the user sees it: the grid starts 4 pixels under the
    // button, the status line ends at the bottom edge.
    EXPECT_EQ(ChildRect(viewer.grid).top, ChildRect(viewer.fontButton).bottom + 4);
    EXPECT_EQ(ChildRect(viewer.statusLine).bottom, h);
    if (h - 2 * k - 14 > 0) {
        EXPECT_EQ(ChildRect(viewer.statusLine).top, ChildRect(viewer.grid).bottom + 2);
    }
}

void ResizeViewer(const ViewerInstance& viewer, int w, int h)
{
    ASSERT_TRUE(MoveWindow(viewer.window, 0, 0, w, h, TRUE));
    PumpMessages();
    RECT client{};
    GetClientRect(viewer.window, &client);
    ASSERT_EQ(client.right, w);
    ASSERT_EQ(client.bottom, h);
}

// ---- the controls ----------------------------------------------------------------------

TEST(ViewerWindow, HasItsFourControlsWithTheirClassesAndStyles)
{
    TempDir dir;
    OpenViewer open(MakeTwoTables(dir));
    const ViewerInstance& viewer = open.viewer();

    // The window class of the viewer itself.
    EXPECT_EQ(ClassName(viewer.window), L"TessalineLister");
    EXPECT_EQ(GetClassLongPtrW(viewer.window, GCL_STYLE), 0);
    EXPECT_EQ(GetClassLongPtrW(viewer.window, GCLP_HBRBACKGROUND), COLOR_WINDOW + 1);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(viewer.window, GCLP_HCURSOR)),
              LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_NE(Style(viewer.window) & WS_CLIPCHILDREN, 0);

    // In creation order, all children of the viewer window.
    const HWND controls[] = {viewer.tableCombo, viewer.grid, viewer.statusLine, viewer.fontButton, viewer.filterBox};
    HWND child = GetWindow(viewer.window, GW_CHILD);
    for (HWND control : controls) {
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetParent(control), viewer.window);
        EXPECT_EQ(child, control);
        EXPECT_NE(Style(control) & WS_VISIBLE, 0);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "more than five controls";

    EXPECT_EQ(_wcsicmp(ClassName(viewer.tableCombo).c_str(), L"ComboBox"), 0);
    EXPECT_EQ(Style(viewer.tableCombo) & 3, CBS_DROPDOWNLIST);

    EXPECT_EQ(ClassName(viewer.grid), L"SysListView32");
    const LONG_PTR gridStyle = Style(viewer.grid);
    EXPECT_EQ(gridStyle & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_NE(gridStyle & LVS_OWNERDATA, 0);
    EXPECT_NE(gridStyle & LVS_SHOWSELALWAYS, 0);
    EXPECT_EQ(gridStyle & LVS_SINGLESEL, 0) << "several rows must be selectable";
    EXPECT_NE(gridStyle & WS_TABSTOP, 0);
    EXPECT_NE(GetWindowLongPtrW(viewer.grid, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_EQ(SendMessageW(viewer.grid, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
              LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP |
                  LVS_EX_DOUBLEBUFFER);

    EXPECT_EQ(_wcsicmp(ClassName(viewer.statusLine).c_str(), L"Static"), 0);
    EXPECT_NE(Style(viewer.statusLine) & SS_NOPREFIX, 0);
    EXPECT_EQ(Style(viewer.statusLine) & SS_ELLIPSISMASK, SS_ENDELLIPSIS);

    EXPECT_EQ(_wcsicmp(ClassName(viewer.fontButton).c_str(), L"Button"), 0);
    EXPECT_EQ(WindowText(viewer.fontButton), L"Font...");
    EXPECT_EQ(Style(viewer.fontButton) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_NE(Style(viewer.fontButton) & WS_TABSTOP, 0);
    EXPECT_EQ(GetDlgCtrlID(viewer.fontButton), 200);
}

TEST(ViewerWindow, ChoosingFromTheTableListLeavesTheFocusInTheGrid)
{
    TempDir dir;
    OpenViewer open(MakeTwoTables(dir));
    const ViewerInstance& viewer = open.viewer();
    ASSERT_EQ(ComboItems(viewer.tableCombo).at(1), L"[table] two");

    SetFocus(viewer.tableCombo);
    FocusWatch watch;
    ChooseTableListItem(viewer.window, viewer.tableCombo, 1);
    EXPECT_EQ(ItemText(viewer.grid, 0, 1), L"z");
    ExpectFocusInGrid(viewer, open.lister.hwnd);
}

// ---- layout ---------------------------------------------------------------------------

TEST(ViewerLayout, FollowsTheWindowSizeAndTheTableListsItemHeight)
{
    TempDir dir;
    const std::wstring path = MakeTwoTables(dir);

    struct FontCase {
        const char* name;
        int height;  // 0: whatever font the registry gives
    };
    const FontCase fonts[] = {{"current font", 0}, {"large font", -40}, {"tiny font", -6}};
    for (const FontCase& font : fonts) {
        SCOPED_TRACE(font.name);
        ScopedFontValue saved;
        if (font.height)
            saved.Set(REG_BINARY, Bytes(MakeLogFont(L"Tahoma", font.height)));
        OpenViewer open(path);
        saved.Restore();
        const ViewerInstance& viewer = open.viewer();
        if (font.height) {
            ASSERT_EQ(viewer.logFont.lfHeight, font.height) << "the saved font was not used";
        }

        const int itemHeight =
            static_cast<int>(SendMessageW(viewer.tableCombo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        const int k = LayoutUnit(viewer.tableCombo);
        if (font.height == -40) {
            ASSERT_GT(itemHeight, 16) << "the large font must raise the item height";
        }
        if (font.height == -6) {
            ASSERT_LT(itemHeight, 16) << "the tiny font must bring the item height below 16";
            EXPECT_EQ(ChildRect(viewer.fontButton).bottom, 22);  // laid out as if it were 16
        }

        // As created: the Lister's client area.
        RECT client{};
        GetClientRect(open.lister.hwnd, &client);
        ExpectLayout(viewer, client.right, client.bottom);

        const SIZE sizes[] = {
            {640, 480},
            {300, 2 * k + 15},  // a grid one pixel high
            {300, 2 * k + 14},  // no room for the grid
            {300, 2 * k + 5},   // lower still: the grid stays at height 0
            {82, 200},          // a table list of width 0
            {60, 200},          // narrower: the button starts left of the edge
            {5, 5},
            {900, 600},
        };
        for (const SIZE& size : sizes) {
            ResizeViewer(viewer, size.cx, size.cy);
            ExpectLayout(viewer, size.cx, size.cy);
        }
        EXPECT_EQ(ChildRect(viewer.fontButton).left, 820);
    }
}

TEST(ViewerLayout, ANarrowOrLowWindowClampsOnlyWhatMustNotBeNegative)
{
    TempDir dir;
    OpenViewer open(MakeTwoTables(dir));
    const ViewerInstance& viewer = open.viewer();
    const int k = LayoutUnit(viewer.tableCombo);

    ResizeViewer(viewer, 60, 200);
    EXPECT_EQ(ChildRect(viewer.tableCombo).right, 0);
    EXPECT_EQ(ChildRect(viewer.fontButton).left, -20);
    EXPECT_EQ(ChildRect(viewer.statusLine).right - ChildRect(viewer.statusLine).left, 52);

    ResizeViewer(viewer, 300, 2 * k + 10);
    EXPECT_EQ(ChildRect(viewer.grid).bottom, ChildRect(viewer.grid).top);
    // The status line keeps its place at the bottom, over the grid's.
    EXPECT_EQ(ChildRect(viewer.statusLine).top, k + 8);
    EXPECT_EQ(ChildRect(viewer.statusLine).bottom, 2 * k + 10);
}

// ---- the saved font ------------------------------------------------------------------

TEST(ViewerFont, ASaved92ByteLogFontIsUsedAtCreation)
{
    TempDir dir;
    const std::wstring path = MakeTwoTables(dir);
    const LOGFONTW courier = MakeLogFont(L"Courier New", -20);

    ScopedFontValue saved;
    saved.Set(REG_BINARY, Bytes(courier));
    OpenViewer open(path);
    const RegistryValue after = ReadFontValue();
    saved.Restore();

    ExpectFontOnAllControls(open.viewer(), courier);
    EXPECT_EQ(after, (RegistryValue{true, REG_BINARY, Bytes(courier)}));
}

TEST(ViewerFont, AValueOfAnotherSizeOrTypeFallsBackToTheMessageFont)
{
    TempDir dir;
    const std::wstring path = MakeTwoTables(dir);
    // Each wrong value starts with a usable record, so that a reader that
    // does not check the size or type would pick Courier New.
    const std::string courier = Bytes(MakeLogFont(L"Courier New", -20));
    struct WrongValue {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const WrongValue values[] = {
        {"91 bytes", REG_BINARY, courier.substr(0, 91)},
        {"93 bytes", REG_BINARY, courier + '\0'},
        {"a string", REG_SZ, courier},
        {"a number", REG_DWORD, courier.substr(0, 4)},
    };
    const LOGFONTW messageFont = MessageFont();
    ASSERT_NE(std::wstring(messageFont.lfFaceName), L"Courier New");

    for (const WrongValue& value : values) {
        SCOPED_TRACE(value.name);
        ScopedFontValue saved;
        saved.Set(value.type, value.bytes);
        OpenViewer open(path);
        const RegistryValue after = ReadFontValue();
        saved.Restore();

        ExpectFontOnAllControls(open.viewer(), messageFont);
        EXPECT_EQ(after, (RegistryValue{true, value.type, value.bytes})) << "the value must stay as it was";
    }
}

TEST(ViewerFont, NoSavedValueGivesTheMessageFont)
{
    TempDir dir;
    const std::wstring path = MakeTwoTables(dir);
    ScopedFontValue saved;
    WriteFontValue({});
    OpenViewer open(path);
    const RegistryValue after = ReadFontValue();
    saved.Restore();

    ExpectFontOnAllControls(open.viewer(), MessageFont());
    EXPECT_FALSE(after.exists);
}

// ---- the font chooser -----------------------------------------------------------------

TEST(ViewerFont, ChoosingAFontAppliesItToAllControlsAndSavesIt)
{
    TempDir dir;
    const std::wstring path = MakeTwoTables(dir);
    const LOGFONTW courier = MakeLogFont(L"Courier New", -20);

    ScopedFontValue saved;
    saved.Set(REG_BINARY, Bytes(courier));
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    const HFONT before = viewer.font;
    SetFocus(viewer.tableCombo);
    FocusWatch watch;

    DialogScript script;
    script.owner = open.lister.hwnd;
    // The last face in the chooser's list: which faces there are depends on
    // the machine, and the list is sorted, so it is not the saved face.
    script.steps = {{DialogStep::Kind::SelectComboIndex, FaceNameCombo, {}, -1}};
    script.button = IDOK;
    DialogDriver driver(script);
    SendMessageW(viewer.fontButton, BM_CLICK, 0, 0);
    const DialogReport report = driver.Finish();
    const RegistryValue after = ReadFontValue();
    saved.Restore();

    ASSERT_TRUE(report.found) << "no font chooser owned by the Lister";
    EXPECT_EQ(report.owner, open.lister.hwnd);
    ASSERT_EQ(report.stepsDone, std::vector<bool>{true});
    EXPECT_TRUE(report.closed);
    const DialogControl* faces = report.Control(FaceNameCombo);
    ASSERT_TRUE(faces && !faces->items.empty());
    const std::wstring chosenFace = faces->items.back();
    ASSERT_NE(chosenFace, L"Courier New");

    EXPECT_EQ(std::wstring(viewer.logFont.lfFaceName), chosenFace);
    EXPECT_NE(viewer.font, before);
    EXPECT_EQ(GetObjectType(before), 0u) << "the replaced font is deleted";
    ExpectFontOnAllControls(viewer, viewer.logFont);
    EXPECT_EQ(after, (RegistryValue{true, REG_BINARY, Bytes(viewer.logFont)}));
    ExpectFocusInGrid(viewer, open.lister.hwnd);

    // Laid out again for the new font, as a resize to the same size would.
    RECT client{};
    GetClientRect(viewer.window, &client);
    ExpectLayout(viewer, client.right, client.bottom);
}

TEST(ViewerFont, CancellingTheChooserChangesNothing)
{
    TempDir dir;
    const std::wstring path = MakeTwoTables(dir);
    const LOGFONTW courier = MakeLogFont(L"Courier New", -20);

    ScopedFontValue saved;
    saved.Set(REG_BINARY, Bytes(courier));
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    const HFONT before = viewer.font;
    SetFocus(viewer.tableCombo);
    FocusWatch watch;

    // Another face is picked in the chooser before it is cancelled.
    DialogScript script;
    script.owner = open.lister.hwnd;
    script.steps = {{DialogStep::Kind::SelectComboIndex, FaceNameCombo, {}, -1}};
    script.button = IDCANCEL;
    DialogDriver driver(script);
    SendMessageW(open.window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(viewer.fontButton), BN_CLICKED),
                 reinterpret_cast<LPARAM>(viewer.fontButton));
    const DialogReport report = driver.Finish();
    const RegistryValue after = ReadFontValue();
    saved.Restore();

    ASSERT_TRUE(report.found) << "no font chooser owned by the Lister";
    EXPECT_EQ(report.stepsDone, std::vector<bool>{true});
    EXPECT_TRUE(report.closed);
    EXPECT_EQ(viewer.font, before);
    EXPECT_NE(GetObjectType(before), 0u);
    ExpectFontOnAllControls(viewer, courier);
    EXPECT_EQ(after, (RegistryValue{true, REG_BINARY, Bytes(courier)}));
    ExpectFocusInGrid(viewer, open.lister.hwnd);
}


// The host closes the viewer (from a message it is sent while the chooser's
// own loop runs). The font chosen afterwards must neither be applied to the
// freed viewer nor saved for one that no longer exists.
TEST(ViewerFont, AViewerClosedWhileTheChooserIsOpenIsLeftAlone)
{
    TempDir dir;
    const std::wstring path = MakeTwoTables(dir);
    ScopedFontValue saved;
    saved.Set(REG_BINARY, Bytes(MakeLogFont(L"Courier New", -20)));
    const RegistryValue before = ReadFontValue();
    OpenViewer open(path);
    ViewerInstance& viewer = open.viewer();
    ThreadActor closer([&] { LoadPlugin().ListCloseWindow(open.window); });

    DialogScript script;
    script.owner = open.lister.hwnd;
    script.steps = {{DialogStep::Kind::SelectComboIndex, FaceNameCombo, {}, -1},
                    {DialogStep::Kind::Custom, 0, {}, 0, [&](HWND) {
                         closer.Post();
                         Sleep(300);  // served by the chooser's loop before the button is
                         return true;
                     }}};
    script.button = IDOK;
    DialogDriver driver(script);
    SendMessageW(viewer.fontButton, BM_CLICK, 0, 0);
    const DialogReport report = driver.Finish();
    PumpMessages();
    const RegistryValue after = ReadFontValue();
    saved.Restore();

    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.stepsDone, (std::vector<bool>{true, true}));
    EXPECT_FALSE(IsWindow(open.window));
    open.window = nullptr;  // closed by the host
    EXPECT_EQ(after, before) << "a font was saved for a closed viewer";
    EXPECT_TRUE(FileIsFree(path));
}

}  // namespace

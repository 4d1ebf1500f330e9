// The cell dialog on its own: what it shows, what it gives back, its modes
// and its geometry. Each dialog is answered from a second thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "editor/cell_dialog.h"
#include "support/dialogs.h"
#include "support/harness.h"

namespace {

// What one run of the dialog leaves behind. The end code starts at -2 and is overwritten by the
// return value of ShowCellDialog, while the report comes from the thread that answered the dialog.
struct Shown {
    int endCode = -2;
    DialogReport report;
};

// The driver has to exist before ShowCellDialog is called, because that call returns only once the
// dialog has ended and nothing on this thread could answer it meanwhile. Finish comes last, when
// there is a result to collect. The script is taken by value so that the owner can be filled in
// here; callers need not set it.
Shown ShowAnswered(HWND owner, CellDialogData& data, DialogScript script)
{
    script.owner = owner;
    DialogDriver driver(std::move(script));
    Shown shown;
    shown.endCode = ShowCellDialog(owner, data);
    shown.report = driver.Finish();
    return shown;
}

// Builds the input for one dialog. crlfText is not set here, since the dialog is expected to
// report it. The font is a stock object, so no test has to delete it.
CellDialogData Data(const std::wstring& text, bool readOnly = false, bool allowNull = true)
{
    CellDialogData data;
    data.title = L"col";
    data.text = text;
    data.readOnly = readOnly;
    data.allowNull = allowNull;
    data.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return data;
}

DialogStep Type(const std::wstring& text) { return {DialogStep::Kind::TypeText, CellEditId, text}; }

TEST(CellDialog, LineBreaksAreShownAndGivenBack)
{
    ListerWindow owner;
    struct Case {
        const char* name;
        std::wstring in;
        std::wstring shown;  // in the edit box
        // Expected in data.crlfText afterwards: true as soon as the input holds at least one CR
        // LF, even among plain LFs.
        bool crlf;
        const wchar_t* typed;  // null: OK without typing
        std::wstring out;
    };
    // Typed breaks come back in the style of the old text: "1\n2\n3" typed over the mixed
    // "a\r\nb\nc" returns with CR LF throughout, as one CR LF there is enough. With no CR LF in
    // the input, LF is returned. In "typed over lone CR" the typed text equals what was shown, yet
    // the CR is gone, so typing counts as a change even if the visible text ends up the same.
    const Case cases[] = {
        {"LF", L"a\nb", L"a\r\nb", false, nullptr, L"a\nb"},
        {"CR LF", L"a\r\nb", L"a\r\nb", true, nullptr, L"a\r\nb"},
        // Untouched, nothing is unified: the caller must see no change.
        {"mixed", L"a\r\nb\nc", L"a\r\nb\r\nc", true, nullptr, L"a\r\nb\nc"},
        {"lone CR", L"a\rb", L"ab", false, nullptr, L"a\rb"},
        {"single LF", L"\n", L"\r\n", false, nullptr, L"\n"},
        {"typed into LF", L"a\nb", L"a\r\nb", false, L"1\n2", L"1\n2"},
        {"typed into CR LF", L"a\r\nb", L"a\r\nb", true, L"1\n2", L"1\r\n2"},
        {"typed into mixed", L"a\r\nb\nc", L"a\r\nb\r\nc", true, L"1\n2\n3", L"1\r\n2\r\n3"},
        {"typed into none", L"plain", L"plain", false, L"x\ny", L"x\ny"},
        {"typed over lone CR", L"a\rb", L"ab", false, L"ab", L"ab"},
        {"emptied", L"text", L"text", false, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDialogData data = Data(c.in);
        std::wstring before;
        DialogScript script;
        script.title = L"col";
        // This step comes before any typing, so it captures the text as the dialog first showed
        // it. It writes to a local by reference, which is sound because ShowAnswered returns only
        // after the driver has finished.
        script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) {
                             before = WindowText(GetDlgItem(dialog, CellEditId));
                             return true;
                         }}};
        // Tests the pointer, not the length: the "emptied" case passes L"" and must still type,
        // replacing the text with nothing.
        if (c.typed)
            script.steps.push_back(Type(c.typed));
        script.button = IDOK;
        const Shown shown = ShowAnswered(owner.hwnd, data, script);
        ASSERT_TRUE(shown.report.found);
        EXPECT_EQ(before, c.shown);
        EXPECT_EQ(shown.endCode, CellDialogOk);
        EXPECT_EQ(data.crlfText, c.crlf);
        EXPECT_EQ(data.text, c.out);
    }
}

TEST(CellDialog, ControlsAndCaptionOfTheModes)
{
    ListerWindow owner;
    struct Case {
        const char* name;
        bool readOnly, allowNull;
        bool okEnabled, setNullEnabled;
        // Expected caption of the IDCANCEL button, which changes with the mode.
        const wchar_t* fourth;
    };
    // The read-only case allows NULL and still expects Set NULL to be disabled, so read-only takes
    // precedence over allowNull.
    const Case cases[] = {
        {"editable", false, true, true, true, L"Cancel"},
        {"no NULL", false, false, true, false, L"Cancel"},
        {"read-only", true, true, false, false, L"Close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDialogData data = Data(L"value", c.readOnly, c.allowNull);
        // The same title is used in all three modes, also the editable ones, which shows that the
        // caption is taken as given and not derived from the mode.
        data.title = L"name (read-only)";
        DialogScript script;
        script.button = IDCANCEL;
        const Shown shown = ShowAnswered(owner.hwnd, data, script);
        const DialogReport& report = shown.report;
        ASSERT_TRUE(report.found);
        EXPECT_EQ(report.title, L"name (read-only)");
        EXPECT_EQ(report.owner, owner.hwnd);
        // These assertions stop the test before the lines below dereference a control that was not
        // found.
        ASSERT_NE(report.Control(CellEditId), nullptr);
        ASSERT_NE(report.Control(IDOK), nullptr);
        ASSERT_NE(report.Control(CellSetNullId), nullptr);
        ASSERT_NE(report.Control(IDCANCEL), nullptr);
        EXPECT_EQ(report.ControlText(CellEditId), L"value");
        EXPECT_EQ((report.Control(CellEditId)->style & ES_READONLY) != 0, c.readOnly);
        EXPECT_EQ(report.Control(IDOK)->enabled, c.okEnabled);
        EXPECT_EQ(report.Control(CellSetNullId)->enabled, c.setNullEnabled);
        EXPECT_TRUE(report.Control(IDCANCEL)->enabled);
        EXPECT_EQ(report.ControlText(CellSetNullId), L"Set NULL");
        EXPECT_EQ(report.ControlText(IDOK), L"OK");
        EXPECT_EQ(report.ControlText(IDCANCEL), c.fourth);
        EXPECT_EQ(shown.endCode, CellDialogNothing);
        EXPECT_EQ(data.text, L"value");
    }
}

// Every way out of a read-only dialog ends with 0 and leaves the text alone,
// also a command 1 that arrives although OK is disabled.
TEST(CellDialog, ReadOnlyEndsWithNothingWhicheverWayItIsLeft)
{
    ListerWindow owner;
    // Returns a step action that posts one message. Posting matters: a posted key passes through
    // the dialog's message loop, where Escape is handled, while a sent one would go straight to
    // the window procedure. Keys are aimed at the edit box, other messages at the dialog. The
    // inner lambda copies its values because it outlives this call.
    auto post = [](UINT message, WPARAM wParam) {
        return [=](HWND dialog) {
            HWND target = message == WM_KEYDOWN ? GetDlgItem(dialog, CellEditId) : dialog;
            return PostMessageW(target, message, wParam, 0) != FALSE;
        };
    };
    struct Way {
        const char* name;
        // 0 when the action, not a button, is what ends the dialog.
        int button;
        std::function<bool(HWND)> action;
    };
    const Way ways[] = {
        {"Close", IDCANCEL, nullptr},
        {"OK command", IDOK, nullptr},
        {"close box", 0, post(WM_SYSCOMMAND, SC_CLOSE)},
        {"Escape", 0, post(WM_KEYDOWN, VK_ESCAPE)},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        CellDialogData data = Data(L"keep\nme", true);
        DialogScript script;
        script.button = way.button;
        if (way.action)
            script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, way.action}};
        const Shown shown = ShowAnswered(owner.hwnd, data, script);
        ASSERT_TRUE(shown.report.found);
        EXPECT_TRUE(shown.report.closed);
        EXPECT_EQ(shown.endCode, CellDialogNothing);
        EXPECT_EQ(data.text, L"keep\nme");
    }
}

TEST(CellDialog, SetNullAndCancelLeaveTheTextAlone)
{
    ListerWindow owner;
    struct Case {
        const char* name;
        int button;
        int endCode;
    };
    for (const Case& c : {Case{"Set NULL", CellSetNullId, CellDialogSetNull}, Case{"Cancel", IDCANCEL, CellDialogNothing}}) {
        SCOPED_TRACE(c.name);
        CellDialogData data = Data(L"a\r\nb");
        DialogScript script;
        // Typing first gives the check on data.text its meaning: the typed text must be discarded,
        // and the original CR LF must survive.
        script.steps = {Type(L"typed")};
        script.button = c.button;
        const Shown shown = ShowAnswered(owner.hwnd, data, script);
        ASSERT_TRUE(shown.report.found);
        EXPECT_EQ(shown.endCode, c.endCode);
        EXPECT_EQ(data.text, L"a\r\nb");
    }
}

RECT WindowRectOf(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// The four controls' rectangles in the dialog's client coordinates.
struct Placement {
    RECT client{};
    // In screen coordinates, unlike the control rectangles, and including frame and caption.
    RECT window{};
    RECT edit{}, setNull{}, ok{}, cancel{};
};

// Run as a driver step while the dialog is open. It returns false if a control is missing, so the
// step does not count as done.
bool Measure(HWND dialog, Placement& placement)
{
    GetClientRect(dialog, &placement.client);
    GetWindowRect(dialog, &placement.window);
    auto rectOf = [&](int id, RECT& rect) {
        HWND control = GetDlgItem(dialog, id);
        GetWindowRect(control, &rect);
        // A null source window means screen coordinates. The RECT is passed as its two corner
        // points, hence the count of 2.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        return control != nullptr;
    };
    return rectOf(CellEditId, placement.edit) && rectOf(CellSetNullId, placement.setNull) &&
           rectOf(IDOK, placement.ok) && rectOf(IDCANCEL, placement.cancel);
}

// Checks the layout for whatever client size was measured. Margins and gaps are 8: Cancel spans w
// - 98 to w - 8, OK spans w - 196 to w - 106, and the buttons end at h - 8. The edit box ends at h
// - 42, which is 8 above the button row at h - 34.
void ExpectLayout(const Placement& p)
{
    const int w = p.client.right, h = p.client.bottom;
    EXPECT_EQ(p.edit.left, 8);
    EXPECT_EQ(p.edit.top, 8);
    EXPECT_EQ(p.edit.right - p.edit.left, std::max(w - 16, 0));
    EXPECT_EQ(p.edit.bottom - p.edit.top, std::max(h - 50, 0));
    const RECT buttons[] = {p.setNull, p.ok, p.cancel};
    const int lefts[] = {8, w - 196, w - 98};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("button " + std::to_string(i));
        EXPECT_EQ(buttons[i].left, lefts[i]);
        EXPECT_EQ(buttons[i].top, h - 34);
        EXPECT_EQ(buttons[i].right - buttons[i].left, 90);
        EXPECT_EQ(buttons[i].bottom - buttons[i].top, 26);
    }
}

TEST(CellDialog, OpensAt640By420CentredOverItsOwner)
{
    struct Case {
        const char* name;
        int x, y, width, height;  // the owner's window
    };
    // The second owner puts the dialog partly off the screen, where it stays.
    for (const Case& c : {Case{"large owner", 50, 40, 1000, 700}, Case{"small owner at the corner", -150, -90, 300, 200}}) {
        SCOPED_TRACE(c.name);
        ListerWindow owner;
        MoveWindow(owner.hwnd, c.x, c.y, c.width, c.height, TRUE);
        const RECT ownerRect = WindowRectOf(owner.hwnd);
        // The expected position is computed from the requested coordinates, so the owner must
        // really have landed there.
        ASSERT_EQ(ownerRect.left, c.x);
        ASSERT_EQ(ownerRect.top, c.y);
        Placement placement;
        DialogScript script;
        script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) { return Measure(dialog, placement); }}};
        CellDialogData data = Data(L"x");
        const Shown shown = ShowAnswered(owner.hwnd, data, script);
        ASSERT_TRUE(shown.report.found);
        const RECT& r = placement.window;
        EXPECT_EQ(r.right - r.left, 640);
        EXPECT_EQ(r.bottom - r.top, 420);
        // For the large owner this gives 50 + 180 = 230 and 40 + 140 = 180. For the small one the
        // differences are negative: -150 - 170 = -320 and -90 - 110 = -200.
        EXPECT_EQ(r.left, c.x + (c.width - 640) / 2);
        EXPECT_EQ(r.top, c.y + (c.height - 420) / 2);
        ExpectLayout(placement);
    }
}

TEST(CellDialog, KeepsItsLayoutAtEverySizeAndNoSmallerThan360By220)
{
    ListerWindow owner;
    struct Size {
        int width, height;
        int expectedWidth, expectedHeight;
    };
    const Size sizes[] = {{900, 700, 900, 700}, {500, 300, 500, 300}, {360, 220, 360, 220}, {100, 80, 360, 220}};
    // Sized in advance, so each step can fill its own slot by index.
    std::vector<Placement> placements(std::size(sizes));
    DialogScript script;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // The index is captured by value because the steps run after this loop has ended.
        script.steps.push_back({DialogStep::Kind::Custom, 0, {}, 0, [&, i](HWND dialog) {
                                    // Without SWP_ASYNCWINDOWPOS the call waits for the dialog's
                                    // thread to handle the resize, so the measurement that follows
                                    // sees the new size. SWP_NOMOVE makes the two zeros
                                    // irrelevant.
                                    SetWindowPos(dialog, nullptr, 0, 0, sizes[i].width, sizes[i].height,
                                                 SWP_NOMOVE | SWP_NOZORDER);
                                    return Measure(dialog, placements[i]);
                                }});
    }
    CellDialogData data = Data(L"x");
    const Shown shown = ShowAnswered(owner.hwnd, data, script);
    ASSERT_TRUE(shown.report.found);
    // A step that failed would leave incomplete rectangles, and the comparisons below would then
    // mislead.
    ASSERT_EQ(shown.report.stepsDone, std::vector<bool>(std::size(sizes), true));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(std::to_string(sizes[i].width) + " x " + std::to_string(sizes[i].height));
        const Placement& p = placements[i];
        EXPECT_EQ(p.window.right - p.window.left, sizes[i].expectedWidth);
        EXPECT_EQ(p.window.bottom - p.window.top, sizes[i].expectedHeight);
        ExpectLayout(p);
        // Side by side, never overlapping.
        EXPECT_LE(p.setNull.right, p.ok.left);
        EXPECT_LE(p.ok.right, p.cancel.left);
    }
}

TEST(CellDialog, StartsWithTheCaretAtTheStartAndNothingSelected)
{
    ListerWindow owner;
    // Both start at 1 so that the zeros expected below can only come from the edit box's answer.
    DWORD start = 1, end = 1;
    bool focused = false;
    DialogScript script;
    script.steps = {{DialogStep::Kind::Custom, 0, {}, 0, [&](HWND dialog) {
                         HWND edit = GetDlgItem(dialog, CellEditId);
                         DWORD_PTR ignored;
                         // The timeout keeps a dialog that does not respond from blocking the
                         // driver thread for good.
                         SendMessageTimeoutW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                             reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, 2000, &ignored);
                         GUITHREADINFO info{sizeof info};
                         // GetFocus would only report on the calling thread, and this step runs on
                         // the driver's, so the focus is asked of the thread that owns the dialog.
                         GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
                         focused = info.hwndFocus == edit;
                         return true;
                     }}};
    CellDialogData data = Data(L"some text");
    const Shown shown = ShowAnswered(owner.hwnd, data, script);
    ASSERT_TRUE(shown.report.found);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_TRUE(focused);
}

}  // namespace

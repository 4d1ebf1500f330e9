// Driving the modal windows the viewer opens (the font chooser, dialogs,
// message boxes) from a second thread.
//
// A modal window runs its own message loop inside the call that opened it, so
// the test's thread is blocked until somebody closes it. A DialogDriver is
// started before that call; its thread waits for the window to appear, does
// the scripted steps, presses the button and records what it saw. The test
// then calls Finish() and checks the report.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct DialogStep {
    enum class Kind {
        SetText,          // WM_SETTEXT on the control (an edit, or a combo box's edit field)
        SelectComboItem,   // the item reading exactly `text`, then CBN_SELCHANGE to the dialog
        SelectComboIndex,  // the item at `index` (-1: the last one), then CBN_SELCHANGE
        TypeText,          // selects all of an edit box and types `text` (WM_CHAR; a line feed is Enter)
        AppendText,        // puts an edit box's caret at its end and types `text` there
        Custom,            // runs `action` on the dialog from the driver's thread
    };
    Kind kind;
    int controlId = 0;
    std::wstring text;
    int index = 0;
    std::function<bool(HWND dialog)> action;
};

struct DialogScript {
    // "#32770" is the class of every dialog box and message box.
    std::wstring className = L"#32770";
    // When set, only a window whose owner's root window is this one counts.
    HWND owner = nullptr;
    // When set, only a window with exactly this caption counts, so that
    // drivers for a dialog and for the message box after it can run at once.
    std::wstring title;
    std::vector<DialogStep> steps;  // done in order, before the button
    int button = IDCANCEL;          // pressed with WM_COMMAND BN_CLICKED; 0: a step closes it
    DWORD timeoutMs = 10000;        // for the window to appear, and again to vanish
};

struct DialogControl {
    int id;
    std::wstring className;
    std::wstring text;
    std::vector<std::wstring> items;  // a combo box's list
    bool enabled = false;
    DWORD style = 0;
    RECT rect{};  // in the dialog's client coordinates
};

struct DialogReport {
    bool found = false;
    HWND window = nullptr;
    HWND owner = nullptr;  // the window's owner (GW_OWNER)
    std::wstring title;
    RECT windowRect{};  // when found, before the steps
    RECT clientRect{};
    std::vector<DialogControl> controls;  // as they were before the button was pressed
    std::vector<bool> stepsDone;          // one per scripted step
    bool closed = false;  // the window was gone after the press
    // When the window never came: the caption of another window of the
    // class and owner, driven by no other driver, that was left open and
    // closed instead, if any. Finish fails the test when there was one.
    std::wstring strayTitle;
    // The text of the first control with this id, empty when there is none.
    // A message box's text is the static control 0xFFFF.
    std::wstring ControlText(int id) const;
    const DialogControl* Control(int id) const;  // null when there is none
};

class DialogDriver {
public:
    explicit DialogDriver(DialogScript script);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Tells the thread to give up waiting if it has found nothing yet, waits
    // for it (serving this thread's messages meanwhile, since the driver
    // sends to windows of this thread) and returns what it saw. Fails the
    // test when another dialog was closed in place of the one awaited; ends
    // the program when the thread runs far past its bounds.
    DialogReport Finish();

    // Whether the window is one this driver awaits or drives: the window it
    // found, or, before it found one, any its script matches.
    bool Drives(HWND window, const std::wstring& className, HWND rootOwner, const std::wstring& title) const;

private:
    void Run();
    void CloseStrayWindow();
    DialogScript script_;
    DialogReport report_;
    HWND claimed_ = nullptr;  // the window found, under the drivers' lock
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
    bool finished_ = false;
};

// Watches, from its start until Finish and for at least its bound, for
// dialogs that must not open: any window of the class in this process whose
// owner's root window is `owner` (any owner when null) and that no running
// DialogDriver awaits or drives. Each one is closed as soon as it is seen, so
// that the test's thread is not held in its modal loop. A dialog the test
// opened itself and drives with a DialogDriver is left alone.
class DialogGuard {
public:
    DialogGuard(HWND owner, DWORD boundMs, std::wstring className = L"#32770");
    ~DialogGuard();
    DialogGuard(const DialogGuard&) = delete;
    DialogGuard& operator=(const DialogGuard&) = delete;

    // Waits out the rest of the bound, delivering this thread's messages
    // (a dialog opened by a posted message shows meanwhile), fails the test
    // naming the caption of every dialog that appeared, and returns them.
    // Ends the program when the watch runs far past its bound.
    std::vector<std::wstring> Finish();

private:
    void Run();
    HWND owner_;
    DWORD boundMs_;
    std::wstring className_;
    ULONGLONG deadline_;
    std::vector<std::wstring> seen_;  // captions, in the order they came
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
    bool finished_ = false;
};

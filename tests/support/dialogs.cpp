#include "dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "harness.h"

namespace {

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Read with a timeout: the window belongs to the blocked thread, which serves
// sent messages only from inside its modal loop.
std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        &ignored);
    return text;
}

// The root window of the window's owner; null for a window without one.
HWND RootOwner(HWND window)
{
    HWND owner = GetWindow(window, GW_OWNER);
    return owner ? GetAncestor(owner, GA_ROOT) : nullptr;
}

bool IsVisibleWindowOfThisProcess(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId() && IsWindowVisible(window);
}

bool ScriptMatches(const DialogScript& script, const std::wstring& className, HWND rootOwner, const std::wstring& title)
{
    return _wcsicmp(className.c_str(), script.className.c_str()) == 0 &&
           (!script.owner || rootOwner == script.owner) && (script.title.empty() || title == script.title);
}

// The drivers whose threads run, and the windows drivers found that are
// still there: what a guard, or a driver closing a window left open, must
// leave alone.
std::mutex driversLock;
std::vector<const DialogDriver*> runningDrivers;
std::set<HWND> claimedWindows;

// `except`: a driver that asks about windows other than its own.
bool DrivenByATest(HWND window, const DialogDriver* except = nullptr)
{
    // Read before the lock is taken: the window's thread may be waiting for
    // the lock while it would answer.
    const std::wstring className = ClassOf(window), title = TextOf(window);
    const HWND rootOwner = RootOwner(window);
    std::lock_guard lock(driversLock);
    std::erase_if(claimedWindows, [](HWND claimed) { return !IsWindow(claimed); });
    return claimedWindows.contains(window) ||
           std::any_of(runningDrivers.begin(), runningDrivers.end(), [&](const DialogDriver* driver) {
               return driver != except && driver->Drives(window, className, rootOwner, title);
           });
}

struct Search {
    const DialogScript* script;
    HWND found = nullptr;
    const DialogDriver* self = nullptr;
    bool skipDriven = false;  // passes over windows that drivers other than `self` await or drive
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (!IsVisibleWindowOfThisProcess(window))
        return TRUE;
    const std::wstring className = ClassOf(window);
    if (_wcsicmp(className.c_str(), search->script->className.c_str()) != 0)
        return TRUE;
    if (search->script->owner && RootOwner(window) != search->script->owner)
        return TRUE;
    if (!search->script->title.empty() && TextOf(window) != search->script->title)
        return TRUE;
    if (search->skipDriven && DrivenByATest(window, search->self))
        return TRUE;
    search->found = window;
    return FALSE;
}

void PostClose(HWND window)
{
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
}

// Waits for a thread that sends to this thread's windows: those sends are
// answered only while this thread looks at its queue. `deliverAll` also
// dispatches what is posted. A thread still running after `boundMs` ends the
// program (see EndProgramStillRunning).
void AwaitThread(std::thread& thread, const std::atomic<bool>& done, DWORD boundMs, bool deliverAll,
                 const char* what)
{
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    while (!done) {
        if (GetTickCount64() >= deadline)
            EndProgramStillRunning(what, boundMs);
        if (deliverAll) {
            PumpMessages();
        } else {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        Sleep(10);
    }
    thread.join();
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr)
{
    DWORD_PTR value = 0;
    const bool sent = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &value) != 0;
    if (result)
        *result = static_cast<LRESULT>(value);
    return sent;
}

std::vector<std::wstring> ComboListOf(HWND combo)
{
    std::vector<std::wstring> items;
    LRESULT count = 0;
    if (!Send(combo, CB_GETCOUNT, 0, 0, &count))
        return items;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = 0;
        if (!Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0, &length) || length < 0)
            break;
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        items.push_back(text);
    }
    return items;
}

BOOL CALLBACK CollectControl(HWND control, LPARAM param)
{
    auto* controls = reinterpret_cast<std::vector<DialogControl>*>(param);
    const std::wstring className = ClassOf(control);
    std::vector<std::wstring> items;
    if (_wcsicmp(className.c_str(), L"ComboBox") == 0)
        items = ComboListOf(control);
    DialogControl collected{GetDlgCtrlID(control), className, TextOf(control), std::move(items)};
    collected.enabled = IsWindowEnabled(control) != FALSE;
    collected.style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    GetWindowRect(control, &collected.rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&collected.rect), 2);
    controls->push_back(std::move(collected));
    return TRUE;
}

bool DoStep(HWND dialog, const DialogStep& step)
{
    if (step.kind == DialogStep::Kind::Custom)
        return step.action && step.action(dialog);
    HWND control = GetDlgItem(dialog, step.controlId);
    if (!control)
        return false;
    switch (step.kind) {
    case DialogStep::Kind::SetText:
        return Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(step.text.c_str()));
    case DialogStep::Kind::TypeText:
    case DialogStep::Kind::AppendText: {
        // Keystrokes, not WM_SETTEXT: only typing marks the edit box as
        // modified, as the user's typing does.
        LRESULT end = 0;
        if (step.kind == DialogStep::Kind::AppendText && !Send(control, WM_GETTEXTLENGTH, 0, 0, &end))
            return false;
        if (!Send(control, EM_SETSEL, static_cast<WPARAM>(end), step.kind == DialogStep::Kind::AppendText ? end : -1))
            return false;
        if (step.text.empty())
            return Send(control, WM_CHAR, VK_BACK, 1);
        for (wchar_t c : step.text) {
            if (!Send(control, WM_CHAR, c == L'\n' ? VK_RETURN : c, 1))
                return false;
        }
        return true;
    }
    case DialogStep::Kind::Custom:
        break;
    case DialogStep::Kind::SelectComboItem:
    case DialogStep::Kind::SelectComboIndex: {
        LRESULT index = step.index;
        if (step.kind == DialogStep::Kind::SelectComboItem) {
            if (!Send(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                      reinterpret_cast<LPARAM>(step.text.c_str()), &index))
                return false;
        } else if (index < 0) {
            LRESULT count = 0;
            if (!Send(control, CB_GETCOUNT, 0, 0, &count))
                return false;
            index += count;
        }
        if (index < 0)
            return false;
        LRESULT selected = CB_ERR;
        Send(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0, &selected);
        if (selected != index)
            return false;
        // What the combo box tells its parent when the user picks an item.
        return Send(dialog, WM_COMMAND, MAKEWPARAM(step.controlId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    }
    }
    return false;
}

bool WaitUntil(DWORD timeoutMs, const std::atomic<bool>* stop, auto done)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < end) {
        if (done())
            return true;
        if (stop && *stop)
            return false;
        Sleep(20);
    }
    return done();
}

}  // namespace

const DialogControl* DialogReport::Control(int id) const
{
    for (const DialogControl& control : controls) {
        if (control.id == id)
            return &control;
    }
    return nullptr;
}

std::wstring DialogReport::ControlText(int id) const
{
    const DialogControl* control = Control(id);
    return control ? control->text : std::wstring();
}

DialogDriver::DialogDriver(DialogScript script) : script_(std::move(script))
{
    {
        std::lock_guard lock(driversLock);
        runningDrivers.push_back(this);
    }
    thread_ = std::thread([this] {
        Run();
        std::lock_guard lock(driversLock);
        std::erase(runningDrivers, this);
        // A window that would not close stays claimed: the driver closes it.
        if (claimed_ && !IsWindow(claimed_))
            claimedWindows.erase(claimed_);
        done_ = true;
    });
}

DialogDriver::~DialogDriver() { Finish(); }

bool DialogDriver::Drives(HWND window, const std::wstring& className, HWND rootOwner, const std::wstring& title) const
{
    return claimed_ ? window == claimed_ : ScriptMatches(script_, className, rootOwner, title);
}

void DialogDriver::Run()
{
    Search search{&script_};
    const bool appeared = WaitUntil(script_.timeoutMs, &stop_, [&] {
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    if (!appeared) {
        if (!stop_)
            CloseStrayWindow();
        return;
    }
    HWND dialog = search.found;
    {
        std::lock_guard lock(driversLock);
        claimed_ = dialog;
        claimedWindows.insert(dialog);
    }
    report_.found = true;
    report_.window = dialog;
    report_.owner = GetWindow(dialog, GW_OWNER);
    report_.title = TextOf(dialog);
    GetWindowRect(dialog, &report_.windowRect);
    GetClientRect(dialog, &report_.clientRect);

    for (const DialogStep& step : script_.steps)
        report_.stepsDone.push_back(DoStep(dialog, step));
    EnumChildWindows(dialog, CollectControl, reinterpret_cast<LPARAM>(&report_.controls));

    // Posted, not sent: the button's handler ends the modal loop, and a sent
    // message would keep this thread waiting inside it.
    if (script_.button != 0) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(script_.button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, script_.button)));
    }
    report_.closed = WaitUntil(script_.timeoutMs, nullptr, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
    if (!report_.closed) {
        // Never leave the test's thread stuck in a modal loop.
        PostClose(dialog);
    }
}

// The window awaited never came, but the test's thread may be stuck in a
// modal loop of another window (a caption other than the one expected): that
// one is closed, so that the test fails on what it saw instead of hanging.
// A window another driver awaits or drives is the test's own and stays.
void DialogDriver::CloseStrayWindow()
{
    DialogScript anyTitle = script_;
    anyTitle.title.clear();
    Search search{&anyTitle, nullptr, this, true};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return;
    report_.strayTitle = TextOf(search.found);
    PostClose(search.found);
}

DialogReport DialogDriver::Finish()
{
    if (!finished_) {
        finished_ = true;
        stop_ = true;
        // Serve sent messages while waiting: the driver's thread may be in the
        // middle of a SendMessageTimeout to one of this thread's windows.
        // Past the wait to close and a generous allowance for the steps, the
        // thread is stuck.
        AwaitThread(thread_, done_, 2 * script_.timeoutMs + 30000, false, "a dialog driver");
        if (!report_.strayTitle.empty()) {
            ADD_FAILURE() << "no dialog titled \"" << Narrow(script_.title) << "\" came; one titled \""
                          << Narrow(report_.strayTitle) << "\" was open instead and was closed";
        }
    }
    return report_;
}

DialogGuard::DialogGuard(HWND owner, DWORD boundMs, std::wstring className)
    : owner_(owner), boundMs_(boundMs), className_(std::move(className)), deadline_(GetTickCount64() + boundMs)
{
    thread_ = std::thread([this] {
        Run();
        done_ = true;
    });
}

DialogGuard::~DialogGuard() { Finish(); }

void DialogGuard::Run()
{
    DialogScript any;
    any.className = className_;
    any.owner = owner_;
    std::set<HWND> closing;
    ULONGLONG lastClose = 0;
    while (!stop_ || GetTickCount64() < deadline_) {
        std::vector<HWND> windows;
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windows));
        for (HWND window : windows) {
            if (!IsVisibleWindowOfThisProcess(window))
                continue;
            if (closing.contains(window)) {
                // Closed once already; a chooser busy at the time may have
                // missed it.
                if (GetTickCount64() - lastClose > 500) {
                    PostClose(window);
                    lastClose = GetTickCount64();
                }
                continue;
            }
            if (!ScriptMatches(any, ClassOf(window), RootOwner(window), {}) || DrivenByATest(window))
                continue;
            const std::wstring title = TextOf(window);
            seen_.push_back(title);
            closing.insert(window);
            PostClose(window);
            lastClose = GetTickCount64();
        }
        Sleep(20);
    }
}

std::vector<std::wstring> DialogGuard::Finish()
{
    if (!finished_) {
        finished_ = true;
        stop_ = true;
        // The thread watches on until the deadline; reading a caption waits
        // 2 s at most.
        AwaitThread(thread_, done_, boundMs_ + 30000, true, "a dialog guard");
        for (const std::wstring& title : seen_)
            ADD_FAILURE() << "a dialog titled \"" << Narrow(title) << "\" opened where none may, and was closed";
    }
    return seen_;
}

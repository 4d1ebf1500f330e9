#include "dialogs.h"

namespace {

struct Search {
    const DialogScript* script;
    HWND found = nullptr;
};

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

BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    if (_wcsicmp(ClassOf(window).c_str(), search->script->className.c_str()) != 0)
        return TRUE;
    if (!search->script->title.empty() && TextOf(window) != search->script->title)
        return TRUE;
    if (search->script->owner) {
        HWND owner = GetWindow(window, GW_OWNER);
        if (!owner || GetAncestor(owner, GA_ROOT) != search->script->owner)
            return TRUE;
    }
    search->found = window;
    return FALSE;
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

DialogDriver::DialogDriver(DialogScript script)
    : script_(std::move(script)), thread_([this] {
          Run();
          done_ = true;
      })
{
}

DialogDriver::~DialogDriver() { Finish(); }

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
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
}

// The window awaited never came, but the test's thread may be stuck in a
// modal loop of another window (a caption other than the one expected): that
// one is closed, so that the test fails on what it saw instead of hanging.
void DialogDriver::CloseStrayWindow()
{
    DialogScript anyTitle = script_;
    anyTitle.title.clear();
    Search search{&anyTitle};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return;
    report_.strayTitle = TextOf(search.found);
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessageW(search.found, WM_CLOSE, 0, 0);
}

DialogReport DialogDriver::Finish()
{
    if (!finished_) {
        finished_ = true;
        stop_ = true;
        // Serve sent messages while waiting: the driver's thread may be in the
        // middle of a SendMessageTimeout to one of this thread's windows.
        while (!done_) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            Sleep(10);
        }
        thread_.join();
    }
    return report_;
}

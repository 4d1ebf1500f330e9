#include "ui/window.h"

#include <commctrl.h>

#include "ui/entry_load.h"
#include "ui/filter.h"
#include "ui/query_command.h"
#include "viewer/instance.h"

namespace {

constexpr int FontButtonId = 200;
constexpr int FilterBoxId = 201;

int TableListChoice(const ViewerInstance& viewer)
{
    return static_cast<int>(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0));
}

// The list's last item is no entry: it asks for a query, and the list goes
// back to the entry shown, which stays until a query runs.
bool OnQueryItem(ViewerInstance& viewer)
{
    if (TableListChoice(viewer) != static_cast<int>(viewer.catalogue.size()))
        return false;
    SendMessageW(viewer.tableCombo, CB_SETCURSEL, static_cast<WPARAM>(viewer.currentEntry), 0);
    if (MayRunCommand(viewer))
        PostMessageW(viewer.window, AskQueryMessage, 0, 0);
    return true;
}

void OnTableListChanged(ViewerInstance& viewer)
{
    if (OnQueryItem(viewer))
        return;
    // During a load this only asks for the choice to be loaded next.
    if (LoadRunning(viewer))
        LoadEntry(viewer, TableListChoice(viewer));
    else if (LoadEntry(viewer, TableListChoice(viewer)))
        SetFocus(viewer.grid);
}

// Arrow keys in the dropped-down list move its selection item by item; only
// the final choice is loaded, when the list closes. Combo boxes differ in
// whether their CBN_SELCHANGE comes before or after CBN_CLOSEUP, so a
// selection change right after a close-up that loaded the same choice is
// that same choice.
void OnTableListSelection(ViewerInstance& viewer)
{
    const bool sameAsCloseUp = viewer.loadedOnCloseUp && TableListChoice(viewer) == viewer.currentEntry;
    viewer.loadedOnCloseUp = false;
    if (sameAsCloseUp || SendMessageW(viewer.tableCombo, CB_GETDROPPEDSTATE, 0, 0))
        return;
    OnTableListChanged(viewer);
}

void OnTableListClosed(ViewerInstance& viewer)
{
    viewer.loadedOnCloseUp = false;
    if (TableListChoice(viewer) == viewer.currentEntry)
        return;
    viewer.loadedOnCloseUp = true;
    OnTableListChanged(viewer);
}

void OnFontButton(ViewerInstance& viewer)
{
    if (!MayRunCommand(viewer))
        return;
    if (ChooseViewerFont(viewer))
        SetFocus(viewer.grid);
}

}  // namespace

void HandleViewerCommand(ViewerInstance& viewer, WPARAM wParam, LPARAM lParam)
{
    HWND from = reinterpret_cast<HWND>(lParam);
    if (!from)
        return;
    if (from == viewer.tableCombo && HIWORD(wParam) == CBN_SELCHANGE)
        OnTableListSelection(viewer);
    else if (from == viewer.tableCombo && HIWORD(wParam) == CBN_CLOSEUP)
        OnTableListClosed(viewer);
    else if (from == viewer.fontButton && HIWORD(wParam) == BN_CLICKED)
        OnFontButton(viewer);
    else if (from == viewer.filterBox && HIWORD(wParam) == EN_CHANGE)
        OnFilterEdited(viewer);
}

void CreateControls(ViewerInstance& viewer)
{
    // Each control is made where it stays and in the viewer's font: moving
    // a control or changing its font afterwards makes it lay itself out
    // again, which cost a small file's open a fifth of its time. Only the
    // table list is made first, since the other rows take its height.
    const auto make = [&](const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle,
                          const RECT& rect, int id) {
        HWND control = CreateWindowExW(exStyle, className, title, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                                       rect.right - rect.left, rect.bottom - rect.top, viewer.window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), moduleInstance, nullptr);
        if (control && viewer.font)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(viewer.font), FALSE);
        return control;
    };
    // The table list's place does not depend on its height.
    viewer.tableCombo = make(L"COMBOBOX", L"", WS_VSCROLL | CBS_DROPDOWNLIST, 0, LayoutFor(viewer).tableList, 0);
    const ViewerLayout layout = LayoutFor(viewer);
    viewer.grid = make(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
                       WS_EX_CLIENTEDGE, layout.grid, 0);
    viewer.statusLine = make(L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS, 0, layout.statusLine, 0);
    viewer.fontButton = make(L"BUTTON", L"Font...", WS_TABSTOP | BS_PUSHBUTTON, 0, layout.fontButton, FontButtonId);
    viewer.filterBox = make(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, layout.filterBox, FilterBoxId);
    SendMessageW(viewer.filterBox, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Filter rows"));
}

void SetGridStyles(ViewerInstance& viewer)
{
    // Mask 0 replaces all extended styles, so exactly these are set.
    SendMessageW(viewer.grid, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP |
                     LVS_EX_DOUBLEBUFFER);
}

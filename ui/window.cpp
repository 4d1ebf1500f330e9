#include "ui/window.h"

#include <commctrl.h>

#include "plugin/instance.h"
#include "ui/entry_view.h"

namespace {

constexpr int FontButtonId = 200;

HWND CreateChild(ViewerInstance& viewer, const wchar_t* className, const wchar_t* title, DWORD style,
                 DWORD exStyle, int width, int height, int id)
{
    return CreateWindowExW(exStyle, className, title, WS_CHILD | WS_VISIBLE | style, 0, 0, width, height,
                           viewer.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), moduleInstance,
                           nullptr);
}

int TableListChoice(const ViewerInstance& viewer)
{
    return static_cast<int>(SendMessageW(viewer.tableCombo, CB_GETCURSEL, 0, 0));
}

void OnTableListChanged(ViewerInstance& viewer)
{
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
}

void CreateControls(ViewerInstance& viewer)
{
    viewer.tableCombo = CreateChild(viewer, L"COMBOBOX", L"", WS_VSCROLL | CBS_DROPDOWNLIST, 0, 100, 300, 0);
    viewer.grid = CreateChild(viewer, WC_LISTVIEWW, L"",
                              WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, WS_EX_CLIENTEDGE,
                              100, 100, 0);
    viewer.statusLine = CreateChild(viewer, L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS, 0, 100, 20, 0);
    viewer.fontButton = CreateChild(viewer, L"BUTTON", L"Font...", WS_TABSTOP | BS_PUSHBUTTON, 0, 80, 24,
                                    FontButtonId);
}

void SetGridStyles(ViewerInstance& viewer)
{
    // Mask 0 replaces all extended styles, so exactly these are set.
    SendMessageW(viewer.grid, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP |
                     LVS_EX_DOUBLEBUFFER);
}

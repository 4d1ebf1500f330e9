// The query dialog: a read-only SQL query typed, or taken from the last ones
// run, and checked before the dialog closes. Resizable, with a multi-line
// edit box, a list of the last queries, a line for errors, "Run" (also
// Ctrl+Enter) and "Cancel".
//
// It knows nothing of databases: the caller's check says whether a text
// may run, and if not, why and where.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

inline constexpr wchar_t QueryDialogCaption[] = L"Tessaline - SQL query";

struct QueryDialogData {
    std::wstring text;                  // in: the query shown first; out after Run: the query run, as typed
    std::vector<std::wstring> history;  // the last queries run, newest first
    // True when the text may run; else the error line shows `error` and the
    // caret goes to `caret` (in the edit box's characters; -1: left as is).
    std::function<bool(const std::wstring& text, std::wstring& error, int& caret)> check;
    bool dark = false;
    UINT dpi = 96;  // set by the dialog: of its own window
    HFONT font = nullptr;
    HWND historyList = nullptr;
    HWND editBox = nullptr;
    HWND errorLine = nullptr;
    HWND runButton = nullptr;
    HWND cancelButton = nullptr;
};

inline constexpr int QueryDialogRun = 1;  // else 0, or -1 when it could not be made
inline constexpr int QueryEditId = 160;
inline constexpr int QueryHistoryId = 161;
inline constexpr int QueryErrorId = 162;

int ShowQueryDialog(HWND owner, QueryDialogData& data);

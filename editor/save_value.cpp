/*
 * Saves one grid cell to a file the user picks. The menu command turns the selection into a loaded
 * row for SaveCellToFile, which sniffs the start of the value to suggest a name, asks for the
 * target, refuses the viewed database's files, asks before replacing and then passes the bytes to
 * WriteFileWhole. With rowids the value is read from the database again at that last step; without
 * them the loaded text is written. The viewer may be closed during a dialog, so each one runs
 * under a ModalCall and nothing touches the viewer once that reports it gone.
 */
#include "editor/save_value.h"

#include <commdlg.h>

#include <string>
#include <vector>

#include "db/render.h"
#include "db/text.h"
#include "db/value_bytes.h"
#include "editor/file_name.h"
#include "editor/value_file.h"
#include "viewer/instance.h"
#include "viewer/modal_call.h"

namespace {

constexpr wchar_t SaveFailedCaption[] = L"Tessaline - save failed";
constexpr wchar_t RowGoneMessage[] = L"The row no longer exists in the file; nothing was saved.";
constexpr wchar_t ViewedFileMessage[] =
    L"This is the database being viewed, or one of its journal files: it cannot be replaced while it is open.";

// What is saved: read again by rowid where the entry has rowids, else the
// text as loaded, which is all there is of a view's or a query's value.
struct SaveSource {
    bool byRowid = false;
    std::string table, column;  // UTF-8, when byRowid
    int64_t rowId = 0;
    std::string shown;  // UTF-8, when not byRowid
    bool shownCut = false;
    // Counted in wchar_t units before the conversion to UTF-8; used for the dialog title.
    size_t shownLength = 0;
};

std::wstring EntryName(const ViewerInstance& viewer)
{
    const CatalogueEntry& entry = viewer.catalogue[static_cast<size_t>(viewer.currentEntry)];
    if (!entry.tableName.empty())
        return Utf8ToWide(entry.tableName.c_str(), -1);
    // "[view] name": the name without its kind.
    const size_t end = entry.label.find(L"] ");
    // In "[view] totals" the match is at index 5, so the name starts at 7. A label without "] " is
    // used whole.
    return end == std::wstring::npos ? entry.label : entry.label.substr(end + 2);
}

// False when the viewer was closed while the message was up. The callers here ignore the result
// because they return straight after it; code added after a call must check it before using the
// viewer.
bool Tell(ViewerInstance& viewer, HWND owner, const std::wstring& text)
{
    ModalCall modal(viewer);
    MessageBoxW(owner, text.c_str(), SaveFailedCaption, MB_OK | MB_ICONERROR);
    return !modal.ViewerGone();
}

std::wstring SystemMessage(DWORD error)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, hence the cast of a pointer to the pointer. IGNORE_INSERTS leaves placeholders such as
    // %1 alone, since no arguments are passed for them.
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : L"Error " + std::to_wstring(error);
    // The text has been copied by now. After a failed lookup the pointer is still null, which
    // LocalFree accepts.
    LocalFree(text);
    // System messages end in a line break, which would show as an empty line in the message box.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message;
}

// The Save dialog; empty when the user cancelled or the viewer went meanwhile.
std::wstring AskTarget(ViewerInstance& viewer, HWND owner, const std::wstring& suggested, const std::wstring& title,
                       bool* gone)
{
    // The buffer carries the suggested name in and the chosen path out. It is far longer than
    // MAX_PATH so that long paths fit, and the copy below stops one short of its end to keep a
    // terminating zero.
    std::vector<wchar_t> file(32768, L'\0');
    suggested.copy(file.data(), std::min(suggested.size(), file.size() - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = L"All files (*.*)\0*.*\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    // No OFN_OVERWRITEPROMPT: the viewed file is refused before anyone asks
    // whether to replace it.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    ModalCall modal(viewer);
    const BOOL chosen = GetSaveFileNameW(&dialog);
    *gone = modal.ViewerGone();
    // Cancelling and a closed viewer both give an empty string, so a caller that stops on an empty
    // target also stays off a viewer that is gone.
    return chosen && !*gone ? std::wstring(file.data()) : std::wstring();
}

// The viewed file and those SQLite keeps beside it.
std::vector<std::wstring> ViewedFiles(const ViewerInstance& viewer)
{
    const std::wstring file = Utf8ToWide(viewer.filePath.c_str(), -1);
    return {file, file + L"-journal", file + L"-wal", file + L"-shm"};
}

}  // namespace

bool SelectedCellMaySave(const ViewerInstance& viewer)
{
    if (!HasValidSelection(viewer))
        return false;
    // Without rowids there is only the loaded text and no stored type to ask for, so the cell is
    // allowed.
    if (!IsEntryAddressable(viewer))
        return true;
    // The selection counts rows as the grid orders them, while rowIds follows the load order. With
    // order {2, 0, 1}, selected row 0 is loaded row 2.
    const size_t row = static_cast<size_t>(viewer.order[static_cast<size_t>(viewer.selRow)]);
    int type = SqliteNull;
    // A row gone since the load is told of when the command runs.
    return !ReadValueType(viewer.readDb, viewer.catalogue[static_cast<size_t>(viewer.currentEntry)].tableName,
                          viewer.rowIds[row], WideToUtf8(viewer.columnNames[static_cast<size_t>(viewer.selColumn)].c_str()),
                          &type) ||
           type != SqliteNull;
}

void SaveSelectedCell(ViewerInstance& viewer)
{
    // The order matters: only after SelectedCellMaySave has found the selection valid may selRow
    // and selColumn be used as indexes below.
    if (!MayRunCommand(viewer) || !SelectedCellMaySave(viewer))
        return;
    SaveCellToFile(viewer, static_cast<size_t>(viewer.order[static_cast<size_t>(viewer.selRow)]),
                   static_cast<size_t>(viewer.selColumn), GetAncestor(viewer.window, GA_ROOT));
}

void SaveCellToFile(ViewerInstance& viewer, size_t row, size_t column, HWND owner)
{
    if (viewer.state == ViewerState::Closed || row >= RowCount(viewer.rows) || column >= viewer.columnNames.size())
        return;
    SaveSource source;
    source.byRowid = IsEntryAddressable(viewer);
    // Stays text for an entry without rowids, whose value is saved as the text on display.
    int type = SqliteText;
    std::string head;
    if (source.byRowid) {
        source.table = viewer.catalogue[static_cast<size_t>(viewer.currentEntry)].tableName;
        source.column = WideToUtf8(viewer.columnNames[column].c_str());
        source.rowId = viewer.rowIds[row];
        // Only the first SniffedBytes are read here, enough to choose the extension. The whole
        // value is read later, in pieces, while the file is being written.
        if (!ReadValueHead(viewer.readDb, source.table, source.rowId, source.column, SniffedBytes, &type, head)) {
            Tell(viewer, owner, RowGoneMessage);
            return;
        }
        // Checked here as well as in the menu, because this can be called without that check and
        // the value may have become NULL since.
        if (type == SqliteNull)
            return;
    } else {
        const std::wstring shown = CellString(viewer.rows, row, column);
        source.shown = WideToUtf8(shown.c_str());
        source.shownCut = DisplayTextMayBeCut(shown);
        source.shownLength = shown.size();
        head = source.shown.substr(0, SniffedBytes);
    }

    // Without a rowid the loaded row's position, counted from 1, takes its place in the name: row
    // 0 gives 1.
    const std::wstring suggested =
        SuggestedFileName(EntryName(viewer), viewer.columnNames[column],
                          source.byRowid ? source.rowId : static_cast<int64_t>(row) + 1, ExtensionFor(type, head));
    std::wstring title = L"Save cell to file";
    if (source.shownCut)
        title += L" (as shown: first " + std::to_wstring(source.shownLength) + L" characters)";
    bool gone = false;
    const std::wstring target = AskTarget(viewer, owner, suggested, title, &gone);
    if (target.empty())
        return;

    // By identity, not by name: a link or another spelling of the path
    // reaches the same file.
    if (IsOneOf(target, ViewedFiles(viewer))) {
        Tell(viewer, owner, ViewedFileMessage);
        return;
    }
    // Stands in for the overwrite prompt the Save dialog was told not to show. No is the default
    // button, so a stray Enter replaces nothing.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        const std::wstring question = target + L" already exists.\nDo you want to replace it?";
        ModalCall modal(viewer);
        const int answer = MessageBoxW(owner, question.c_str(), L"Tessaline", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        // The viewer test comes first, and both outcomes leave at once: the write below still
        // needs viewer.readDb.
        if (modal.ViewerGone() || answer != IDYES)
            return;
    }

    // Lives outside the lambda because WriteFileWhole returns only an error code, which cannot
    // tell a vanished row from other reasons to stop.
    bool rowGone = false;
    const DWORD error = WriteFileWhole(target, [&](const std::function<bool(std::string_view)>& write) {
        if (!source.byRowid)
            return write(source.shown);
        bool written = true;
        int readType = SqliteNull;
        // Each piece goes straight to the file, and a failed write returns false to the reader. A
        // row that was deleted or set to NULL while the dialogs were open counts as gone;
        // returning false then keeps the target from being replaced.
        const bool read = ReadValueBytes(viewer.readDb, source.table, source.rowId, source.column, &readType,
                                         [&](std::string_view piece) { return written = write(piece); });
        rowGone = !read || readType == SqliteNull;
        return read && written && !rowGone;
    });
    // Both conditions are needed. If the read reports failure because a write failed, rowGone is
    // set too, but the error is then the write's own code and the user is told that instead.
    if (error == ERROR_CANCELLED && rowGone)
        Tell(viewer, owner, RowGoneMessage);
    else if (error != ERROR_SUCCESS)
        Tell(viewer, owner, SystemMessage(error));
}

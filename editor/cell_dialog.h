// The cell dialog: one value in full, in a resizable modal window with a
// multi-line edit box and "Set NULL", "OK" and "Cancel" (or "Close"), and
// "Save..." where the caller can save the value.
//
// It knows nothing of databases: the caller hands it the text and gets back
// an end code and, after OK, the edited text.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "editor/picture.h"

struct CellDialogData {
    std::wstring title;
    std::wstring text;      // in: line breaks as stored (LF or CR LF); out after OK: the edited text
    bool readOnly = false;  // only shows the value
    bool allowNull = false; // "Set NULL" may be enabled
    bool crlfText = false;  // set by the dialog: the incoming text holds a CR LF
    bool dark = false;      // drawn in the dark palette
    UINT dpi = 96;          // set by the dialog: of its own window
    HFONT font = nullptr;
    // "Save..." is there when set: it saves the value to a file, the dialog
    // owning what that shows.
    std::function<void(HWND dialog)> save;
    // A BLOB's bytes: shown as the picture where the system's codecs decode
    // them, with a "Bytes" box that switches to `text` and back.
    std::string pictureBytes;
    std::unique_ptr<Picture> picture;  // set by the dialog: what it shows
    HWND pictureBox = nullptr;
    HWND pictureLine = nullptr;  // the picture's kind, size and bytes, or why it is not shown
    HWND bytesBox = nullptr;
    HWND editBox = nullptr;
    HWND okButton = nullptr;
    HWND setNullButton = nullptr;
    HWND cancelButton = nullptr;
    HWND saveButton = nullptr;
};

// End codes of ShowCellDialog. -1 means the dialog could not be made.
inline constexpr int CellDialogNothing = 0;
inline constexpr int CellDialogOk = 1;
inline constexpr int CellDialogSetNull = 2;

inline constexpr int CellEditId = 150;
inline constexpr int CellSetNullId = 151;
inline constexpr int CellSaveId = 152;
inline constexpr int CellPictureId = 153;
inline constexpr int CellPictureLineId = 154;
inline constexpr int CellBytesId = 155;

// Modal over `owner`, which is disabled meanwhile.
int ShowCellDialog(HWND owner, CellDialogData& data);

INT_PTR CALLBACK CellDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void LayoutCellDialog(CellDialogData& data, HWND dialog);

// The edit box wants CR LF at every line break; these go there and back.
// Only a text whose breaks are all LF or all CR LF comes back as it went:
// a lone CR, or both kinds in one text, would be rewritten.
bool EditBoxKeepsLineBreaks(const std::wstring& text);
std::wstring ToEditBoxText(const std::wstring& text);
std::wstring FromEditBoxText(const std::wstring& shown, bool crlf);

// The viewer's own modal loops: the cell dialog, a message box, the menu, the
// font chooser, and a load, which delivers messages now and then.
#pragma once

#include <windows.h>

#include "viewer/instance.h"

// A loop that delivers the host's messages may see the host free this module
// from one of them (close the Lister, unload the plug-in); the loop would
// then return into code that is gone. Once any such loop runs, the module is
// pinned: it stays until the process ends, and a later FreeLibrary only
// drops the host's reference. Inline, so that it pins the module it is in.
inline void PinModuleForLoops()
{
    static bool pinned = false;
    HMODULE self = nullptr;
    if (!pinned)
        pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                    reinterpret_cast<LPCWSTR>(&PinModuleForLoops), &self) != FALSE;
}

// Every modal loop the viewer starts (the cell dialog, a message box, the
// menu, the font chooser) dispatches the host's messages, and the host may
// close the viewer from one of them. A ModalCall spans such a loop. A close
// that arrives meanwhile hides the viewer and releases the file at once, but
// the window and the record stay until the last loop has returned, so that
// the code after the call can ask ViewerGone() and leave without touching
// either, and no control is destroyed inside its own notification.
struct ModalCall {
    // A load spans its read with one, but delivers messages only now and
    // then: it pins the module itself when it first does (loopRunsNow false).
    explicit ModalCall(ViewerInstance& viewer, bool loopRunsNow = true);
    ~ModalCall();  // the last loop of a closed viewer has its window destroyed
    ModalCall(const ModalCall&) = delete;
    ModalCall& operator=(const ModalCall&) = delete;
    bool ViewerGone() const { return viewer->state == ViewerState::Closed; }
    ViewerInstance* viewer;
};

// One message box as a modal call, owned by the host's top window. False
// when the viewer was closed while it was open: the caller must then leave
// without touching it.
bool AskInModalCall(ViewerInstance& viewer, const wchar_t* text, const wchar_t* caption, UINT flags,
                    int* answer = nullptr);

// Posted to a closed viewer window when its last loop has ended; the window
// is then destroyed from the message loop, outside every handler.
inline constexpr UINT DestroyClosedViewerMessage = WM_APP + 0x54;

// Light or dark, as the host asks in its show flags, and the painting of the
// viewer's own controls in dark mode. Light mode is the controls' own look.
#pragma once

#include <windows.h>

struct ViewerInstance;

// Show flags of ListLoad(W), ListLoadNext(W) and the "new parameters"
// command; the other bits change nothing here.
inline constexpr int ShowFlagDarkMode = 128;
inline constexpr int ShowFlagSystemDarkMode = 256;  // the system draws dark scroll bars itself

// Switches the viewer to the mode the flags name, at once and without
// loading anything again. Nothing changes when it is in that mode already.
void ApplyShowFlags(ViewerInstance& viewer, int showFlags);

// Answers of the viewer window in dark mode; false in light mode, where the
// default handling stands.
bool AnswerControlColour(const ViewerInstance& viewer, HDC dc, LRESULT& answer);
bool DrawViewerItem(const ViewerInstance& viewer, const DRAWITEMSTRUCT& item);
bool EraseViewerBackground(const ViewerInstance& viewer, HDC dc);

// The table list's field in dark mode: its painting, taken from the control
// (false in light mode and for other messages), and its repainting after a
// message on which the control paints it itself.
bool PaintTableList(const ViewerInstance& viewer, HWND combo, UINT message, LRESULT& answer);
void RepaintTableListAfter(const ViewerInstance& viewer, HWND combo, UINT message);

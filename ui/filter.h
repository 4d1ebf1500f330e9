// The filter box in the top bar: as the user types, the grid narrows to the
// loaded rows that contain the text. It is applied once typing pauses, and
// a filter under way gives up as soon as another key arrives, so that no one
// waits for a filter already stale.
#pragma once

#include <windows.h>

struct ViewerInstance;

inline constexpr UINT_PTR FilterTimerId = 0x54;  // a timer of the viewer window
inline constexpr UINT FilterPauseMs = 150;

// EN_CHANGE of the box: the filter applies once typing pauses.
void OnFilterEdited(ViewerInstance& viewer);

// The timer: the box's text becomes the filter.
void ApplyTypedFilter(ViewerInstance& viewer);

// The box emptied and the filter gone, for another entry or file; the order
// is left to the load that follows.
void ClearFilter(ViewerInstance& viewer);

// Keys of the box: Esc empties it, Enter and Down go to the grid. True when
// the key was taken; an Esc in the empty box is not.
bool TakeFilterBoxKey(ViewerInstance& viewer, HWND box, UINT message, WPARAM wParam, LPARAM lParam);

// The key for the box: the focus goes there, its text selected.
void FocusFilterBox(ViewerInstance& viewer);

// The viewer window's WM_NOTIFY handler: the grid's text requests, header
// clicks and mouse clicks.
#pragma once

#include <windows.h>

struct ViewerInstance;

LRESULT HandleGridNotify(ViewerInstance& viewer, const NMHDR* header);

// Saves a top-level window's picture as a PNG file (uncompressed deflate: the
// host only needs a faithful screenshot, not a small one).
#pragma once

#include <windows.h>

bool SaveWindowPng(HWND window, const wchar_t* path);

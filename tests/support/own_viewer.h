// A viewer made by the test program's own copy of the viewer code rather
// than the plug-in's, so that the program's settings for tests (the load
// limits) reach it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "db/loading.h"
#include "plugin/viewer.h"
#include "support/harness.h"
#include "viewer/instance.h"

// A viewer made in its own Lister window by this program's viewer code, its
// first entry loaded.
struct OwnViewer {
    ListerWindow lister;
    HWND window = nullptr;
    explicit OwnViewer(const std::wstring& path)
    {
        moduleInstance = GetModuleHandleW(nullptr);
        window = CreateViewer(lister.hwnd, Narrow(path), 0);
        EXPECT_NE(window, nullptr) << "no viewer for " << Narrow(path);
        PumpMessages();
    }
    ~OwnViewer()
    {
        if (window)
            CloseViewer(window);
        PumpMessages();
    }
    OwnViewer(const OwnViewer&) = delete;
    OwnViewer& operator=(const OwnViewer&) = delete;
    ViewerInstance& viewer() const { return *InstanceOf(window); }
};

// The limits of this program's loads, for as long as it lives.
struct Limits {
    explicit Limits(size_t rows, size_t bytes = 0)
    {
        loadRowLimit = rows;
        loadMemoryLimitBytes = bytes;
    }
    ~Limits()
    {
        loadRowLimit = 0;
        loadMemoryLimitBytes = 0;
    }
    Limits(const Limits&) = delete;
    Limits& operator=(const Limits&) = delete;
};

// The plug-in's version resource, read back the way Windows' file properties
// read it, against the version the build was configured with.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

// Each char is widened by value, without decoding, so this is right only for ASCII text such as a
// dotted version number. The pointer must not be null, since strlen reads it.
std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

TEST(VersionResource, CarriesTheBuildsVersionAndTheProductsNames)
{
    const std::wstring path = PluginPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource in " << Narrow(path);
    // VerQueryValueW hands out pointers into this buffer rather than copies, so it must stay alive
    // and unresized until the last query below.
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(TESSALINE_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << TESSALINE_VERSION;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts, the first in the high word: 2.5.1 gives 0x00020005 here
    // and 0x00010000 in the low half, whose fourth part must therefore be zero.
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // The strings are found, as Windows finds them, through the language and
    // code page that the translation table names first.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    ASSERT_GE(length, sizeof(Translation));
    wchar_t block[64];
    // Four hex digits each, zero-padded, form the block's name: language 0x0409 with code page
    // 0x04B0 gives \StringFileInfo\040904b0\. The closing backslash lets a string's name be
    // appended directly.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);

    const std::wstring version = Widen(TESSALINE_VERSION);
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"FileVersion", version},
        {L"ProductVersion", version},
        {L"FileDescription", L"SQLite database viewer for the Lister"},
        {L"ProductName", L"Tessaline"},
        {L"InternalName", L"Tessaline.wlx64"},
        {L"OriginalFilename", L"Tessaline.wlx64"},
    };
    // A failed lookup returns a marker instead of asserting, so one absent string shows up as a
    // mismatch and the remaining names are still checked.
    auto query = [&](const wchar_t* name) -> std::wstring {
        wchar_t* value = nullptr;
        UINT characters = 0;
        if (!VerQueryValueW(data.data(), (std::wstring(block) + name).c_str(), reinterpret_cast<void**>(&value),
                            &characters) ||
            !value)
            return L"<missing>";
        return value;
    };
    for (const auto& [name, expected] : strings) {
        SCOPED_TRACE(Narrow(name));
        EXPECT_EQ(query(name), expected);
    }
    // Only this phrase has to occur, so the text around it may change. The marker for an absent
    // string does not contain it and fails too.
    EXPECT_NE(query(L"LegalCopyright").find(L"the Tessaline authors"), std::wstring::npos) << Narrow(query(L"LegalCopyright"));
}

}  // namespace

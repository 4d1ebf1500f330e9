// Where the viewer keeps what it remembers between sessions: the font and
// the last queries run, under the current user's key.
#pragma once

inline constexpr wchar_t SettingsKey[] = L"Software\\Tessaline";

#pragma once

#include "winapi/base.h"

inline constexpr WORD LANG_DANISH = 0x06;
inline constexpr WORD LANG_ENGLISH = 0x09;

constexpr WORD PRIMARYLANGID(LANGID language)
{
    return static_cast<WORD>(language & 0x3FF);
}

// The language of the user interface, from the locale variables (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG, the first that is set); English (United States) when none names a known language.
LANGID GetUserDefaultUILanguage();

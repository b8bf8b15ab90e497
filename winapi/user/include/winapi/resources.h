#pragma once

// The program's resources, as a resource script would describe them: each program defines its
// dialog templates, menus and icons in a source file of its own, linked into it, which adds them
// at start-up. A resource may exist in several languages; the loader picks the variant for the
// user interface language (GetUserDefaultUILanguage): the same language, else the same primary
// language, else a language-neutral one, else English (United States), else the first.

#include <cstdint>
#include <span>

#include "winapi/base.h"

namespace winapi::resources {

struct DialogItem {
    LPCWSTR className;
    int id;
    // For an icon: the system icon's ordinal, as text ("32513").
    LPCWSTR text;
    short x, y, width, height;
    DWORD style;
};

struct DialogTemplate {
    int id;
    DWORD style;
    short x, y, width, height;
    LPCWSTR caption;
    LPCWSTR fontName;
    WORD pointSize;
    std::span<const DialogItem> items;
    // 0: language-neutral.
    LANGID language = 0;
};

// A command, or with `popup` set a submenu holding `popupCount` items.
struct MenuItem {
    LPCWSTR text;
    UINT id;
    const MenuItem* popup = nullptr;
    std::size_t popupCount = 0;
};

struct MenuTemplate {
    int id;
    LANGID language;
    std::span<const MenuItem> items;
};

// A square image of `size` pixels, 32 bits each (alpha in the top byte), rows from the top.
struct IconImage {
    int size;
    std::span<const uint32_t> pixels;
};

struct IconGroup {
    int id;
    LANGID language;
    std::span<const IconImage> images;
};

// Adds a template to the program's resources; returns true, so that a source file can add its
// templates in the initialiser of a variable.
bool addDialog(const DialogTemplate& dialog);
const DialogTemplate* findDialog(int id);
bool addMenu(const MenuTemplate& menu);
const MenuTemplate* findMenu(int id);
bool addIcon(const IconGroup& icon);
const IconGroup* findIcon(int id);

} // namespace winapi::resources

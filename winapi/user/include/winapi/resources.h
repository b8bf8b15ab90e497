#pragma once

// The program's resources, as a resource script would describe them: each program defines its
// dialog templates in a source file of its own, linked into it, which adds them at start-up.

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
};

// Adds a template to the program's resources; returns true, so that a source file can add its
// templates in the initialiser of a variable.
bool addDialog(const DialogTemplate& dialog);
const DialogTemplate* findDialog(int id);

} // namespace winapi::resources

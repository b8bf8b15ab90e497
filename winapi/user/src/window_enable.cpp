// Enabled and disabled windows: the WS_DISABLED style bit.

#include "winapi/dialog.h"
#include "winapi/src/window_table.h"

using namespace winapi::detail;

BOOL EnableWindow(HWND handle, BOOL enable)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (!window || window->isRemote()) {
        return FALSE;
    }
    bool wasDisabled = window->style & WS_DISABLED;
    if (enable) {
        window->style &= ~WS_DISABLED;
    } else {
        window->style |= WS_DISABLED;
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle)
{
    auto window = WindowTable::instance().find(handle);
    return window && !(window->style & WS_DISABLED);
}

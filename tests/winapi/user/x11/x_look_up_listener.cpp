#include "x_look_up_listener.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "winapi/clipboard.h"
#include "winapi/keyboard.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"
#include <X11/extensions/XTest.h>
#include <gtk/gtk.h>

namespace winapi::testing {

void XLookUpListener::startListening(const char16_t* windowClass)
{
    lookUpUpdates = &updates;
    lookUpHotKeys = &hotKeys;
    listener = makeTestWindow(windowClass, lookUpListenerProc);
    AddClipboardFormatListener(listener);
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
}

void XLookUpListener::stopListening()
{
    if (listener) {
        UnregisterHotKey(listener, 1);
        DestroyWindow(listener);
        listener = nullptr;
    }
    lookUpUpdates = nullptr;
    lookUpHotKeys = nullptr;
}

void XLookUpListener::click(POINT at, int clicks)
{
    constexpr std::chrono::milliseconds multiClickTime{700};
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(lastClick + multiClickTime - std::chrono::steady_clock::now());
    auto delay = std::max(gap, std::chrono::milliseconds(0));
    Display* display = xSession()->connection();
    XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(display, Button1, True, i == 0 ? static_cast<unsigned long>(delay.count()) : CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    }
    XSync(display, False);
    lastClick = std::chrono::steady_clock::now();
}

bool XLookUpListener::lookUp()
{
    int before = hotKeys;
    xSession()->xdotool({"key", "ctrl+alt+c"});
    if (!pumpUntil([&] { return hotKeys > before; })) {
        return false;
    }
    // The owner answers in turn, and GTK hands the answers on in turn.
    g_free(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY)));
    pumpPending();
    return true;
}

} // namespace winapi::testing

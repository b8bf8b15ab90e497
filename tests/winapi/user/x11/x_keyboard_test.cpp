// Hot keys and synthesised input on the virtual display: key grabs on the root window, seen
// whatever the lock keys say, refused when another program holds the combination.

#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros (None) would replace.
#include "x11_names.h"
#include <X11/keysym.h>

#include <vector>

#include "winapi/keyboard.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

namespace {

using namespace winapi::testing;

// Each `WM_HOTKEY` is recorded here as its `wParam` and `lParam`. A test points this at its own
// vector before registering any key and sets it back to null at its end.
std::vector<std::pair<WPARAM, LPARAM>>* hotKeys = nullptr;

LRESULT hotKeyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HOTKEY) {
        hotKeys->emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND makeWindow()
{
    return makeTestWindow(u"XHotKeyTest", hotKeyWindowProc);
}

// Counts the `BadAccess` errors reported while `countBadAccess` is the handler. The server answers
// a grab of a combination that another client already holds with `BadAccess`.
int badAccessCount = 0;
int countBadAccess(Display*, XErrorEvent* error)
{
    badAccessCount += error->error_code == BadAccess;
    return 0;
}

// Whether another client can grab the combination on the root window now.
bool anotherClientCanGrab(Display* display, unsigned modifiers, KeySym key)
{
    // Syncing before the handler is swapped hands any error already on its way to the previous
    // handler, so it is not counted as a refusal of this grab.
    badAccessCount = 0;
    XSync(display, False);
    auto previous = XSetErrorHandler(countBadAccess);
    KeyCode code = XKeysymToKeycode(display, key);
    XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    // Syncing makes the server's answer to the grab arrive before the count is read; without it, a
    // refusal could come after the check and be missed.
    XSync(display, False);
    bool granted = badAccessCount == 0;
    // The probe's own grab is released and synced before the old handler returns, so the
    // combination stays free for the code under test.
    XUngrabKey(display, code, modifiers, DefaultRootWindow(display));
    XSync(display, False);
    XSetErrorHandler(previous);
    return granted;
}

TEST(XHotKeys, APressReachesTheWindowWhateverTheLockKeysAndUnregisteringFreesTheCombination)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    hotKeys = &seen;
    HWND window = makeWindow();
    ASSERT_TRUE(RegisterHotKey(window, 7, MOD_CONTROL | MOD_ALT, 'K'));
    Display* other = xSession()->connection();
    EXPECT_FALSE(anotherClientCanGrab(other, ControlMask | Mod1Mask, XK_k));

    // `WM_HOTKEY` carries the modifiers in the low word and the virtual key in the high word: (2 |
    // 1) | (0x4B << 16) gives 0x004B0003.
    const LPARAM expected = (MOD_CONTROL | MOD_ALT) | ('K' << 16);
    // The empty name presses no lock key. Each of the other two is pressed before and after the
    // combination, so it is on for the press and each round leaves the lock state as it found it.
    for (const char* lock : {"", "Caps_Lock", "Num_Lock"}) {
        std::size_t before = seen.size();
        XPerson person([&](auto& session) {
            if (*lock) {
                session.xdotool({"key", lock});
            }
            session.xdotool({"key", "ctrl+alt+k"});
            if (*lock) {
                session.xdotool({"key", lock});
            }
        });
        EXPECT_TRUE(pumpUntil([&] { return seen.size() > before; })) << lock;
    }
    EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>(3, {7, expected})));

    ASSERT_TRUE(UnregisterHotKey(window, 7));
    EXPECT_TRUE(anotherClientCanGrab(other, ControlMask | Mod1Mask, XK_k));
    DestroyWindow(window);
    hotKeys = nullptr;
}

TEST(XHotKeys, ACombinationAnotherProgramHoldsIsRefusedWithTheHotKeyError)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    Display* other = xSession()->connection();
    KeyCode code = XKeysymToKeycode(other, XK_j);
    XGrabKey(other, code, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    HWND window = makeWindow();
    SetLastError(0);
    // The grab made above by the session's connection makes registration fail, and the failure is
    // reported through the last error.
    EXPECT_FALSE(RegisterHotKey(window, 8, MOD_CONTROL | MOD_ALT, 'J'));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    // The other program's grab stays.
    XUngrabKey(other, code, ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    EXPECT_TRUE(RegisterHotKey(window, 8, MOD_CONTROL | MOD_ALT, 'J'));
    DestroyWindow(window);
    // The window took its hot key with it.
    EXPECT_TRUE(anotherClientCanGrab(other, ControlMask | Mod1Mask, XK_j));
}

TEST(XInput, KeyStateComesFromTheServer)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    auto* session = xSession();
    session->xdotool({"keydown", "shift"});
    // `GetAsyncKeyState` sets the high bit, 0x8000, while the key is down.
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_LSHIFT) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    // Releasing the side-independent key releases the side that is down.
    INPUT release{};
    release.type = INPUT_KEYBOARD;
    release.ki = KEYBDINPUT{VK_SHIFT, 0, KEYEVENTF_KEYUP, 0, 0};
    EXPECT_EQ(SendInput(1, &release, sizeof(INPUT)), 1u);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
}

} // namespace

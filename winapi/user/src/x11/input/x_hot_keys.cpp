#include "winapi/src/x11/input/x_hot_keys.h"

#include "x11_names.h"
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>

#include "winapi/keyboard.h"
#include "winapi/src/x11/gtk/gtk_user_action.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/src/x11/input/x_input.h"

namespace winapi::detail {

namespace {

struct ModifierBit {
    UINT flag;
    unsigned mask;
};
constexpr ModifierBit modifierBits[] = {
    {MOD_SHIFT, ShiftMask}, {MOD_CONTROL, ControlMask}, {MOD_ALT, Mod1Mask}, {MOD_WIN, Mod4Mask}};

unsigned xModifiers(UINT modifiers)
{
    unsigned mask = 0;
    for (auto [flag, bit] : modifierBits) {
        if (modifiers & flag) {
            mask |= bit;
        }
    }
    return mask;
}

UINT modifierFlags(unsigned state)
{
    UINT flags = 0;
    for (auto [flag, bit] : modifierBits) {
        if (state & bit) {
            flags |= flag;
        }
    }
    return flags;
}

// The modifier bit that Num Lock sets on this server.
unsigned numLockMask(Display* display)
{
    KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && numLock; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) {
                mask = 1u << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

std::array<unsigned, 4> lockVariants(Display* display)
{
    unsigned numLock = numLockMask(display);
    return {0u, LockMask, numLock, LockMask | numLock};
}

// The server's times of the last presses registrations took, oldest first overwritten.
std::array<unsigned long, 8> takenTimes{};
std::size_t nextTaken = 0;

std::function<bool(UINT, UINT)>& handler()
{
    static std::function<bool(UINT, UINT)> instance;
    return instance;
}

bool onKeyPress(XEvent& event)
{
    if (event.type != KeyPress || event.xkey.window != DefaultRootWindow(event.xkey.display) || !handler()) {
        return false;
    }
    KeySym keysym = XkbKeycodeToKeysym(event.xkey.display, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
    int virtualKey = virtualKeyOfKeysym(keysym);
    if (!virtualKey || !handler()(modifierFlags(event.xkey.state), static_cast<UINT>(virtualKey))) {
        return false;
    }
    // The person's key to this program: what it shows in answer may take the keyboard.
    beginUserAction(static_cast<uint32_t>(event.xkey.time));
    takenTimes[nextTaken] = event.xkey.time;
    nextTaken = (nextTaken + 1) % takenTimes.size();
    // The grab would hold the keyboard until the key is released: the hot key's own keystrokes
    // (a copy command for the focused program) must reach that program instead.
    XUngrabKeyboard(event.xkey.display, event.xkey.time);
    XFlush(event.xkey.display);
    return true;
}

} // namespace

bool grabHotKey(UINT modifiers, UINT virtualKey)
{
    Display* display = xDisplay();
    auto keysym = keysymOfVirtualKey(static_cast<int>(virtualKey));
    KeyCode code = display && keysym ? XKeysymToKeycode(display, keysym) : 0;
    if (!code) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    for (unsigned lock : lockVariants(display)) {
        XGrabKey(display, code, xModifiers(modifiers) | lock, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
    }
    int error = gdk_x11_display_error_trap_pop(gdkDisplay);
    if (error != 0) {
        // Releases only this program's part; another program's grab stays.
        releaseHotKey(modifiers, virtualKey);
        SetLastError(error == BadAccess ? ERROR_HOTKEY_ALREADY_REGISTERED : ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

void releaseHotKey(UINT modifiers, UINT virtualKey)
{
    Display* display = xDisplay();
    auto keysym = keysymOfVirtualKey(static_cast<int>(virtualKey));
    KeyCode code = display && keysym ? XKeysymToKeycode(display, keysym) : 0;
    if (!code) {
        return;
    }
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    for (unsigned lock : lockVariants(display)) {
        XUngrabKey(display, code, xModifiers(modifiers) | lock, DefaultRootWindow(display));
    }
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    XFlush(display);
}

void onGrabbedHotKey(std::function<bool(UINT, UINT)> newHandler)
{
    if (!handler()) {
        addXEventFilter(onKeyPress);
    }
    handler() = std::move(newHandler);
}

bool madeHotKey(unsigned long keyTime)
{
    return keyTime != 0 && std::ranges::count(takenTimes, keyTime) > 0;
}

} // namespace winapi::detail

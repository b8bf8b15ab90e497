#include "winapi/testing/keyboard.h"

#include "winapi/src/keyboard_state.h"

namespace winapi::testing {

ScopedKeyboard::ScopedKeyboard()
{
    winapi::detail::releaseAllKeys();
    winapi::detail::clearSentKeyboardInput();
}

ScopedKeyboard::~ScopedKeyboard()
{
    winapi::detail::releaseAllKeys();
    winapi::detail::clearSentKeyboardInput();
}

void holdKeys(std::initializer_list<int> virtualKeys)
{
    for (int key : virtualKeys) {
        winapi::detail::setKeyDown(key, true);
    }
}

void releaseKeys(std::initializer_list<int> virtualKeys)
{
    for (int key : virtualKeys) {
        winapi::detail::setKeyDown(key, false);
    }
}

bool pressHotKey(UINT modifiers, UINT virtualKey)
{
    constexpr std::pair<UINT, int> modifierKeys[] = {
        {MOD_CONTROL, VK_CONTROL}, {MOD_ALT, VK_MENU}, {MOD_SHIFT, VK_SHIFT}, {MOD_WIN, VK_LWIN}};
    // Only the modifiers in the mask go down; MOD_WIN presses the left Windows key.
    for (auto [modifier, key] : modifierKeys) {
        if (modifiers & modifier) {
            winapi::detail::setKeyDown(key, true);
        }
    }
    winapi::detail::setKeyDown(static_cast<int>(virtualKey), true);
    // The keys stay down even when no window owns the combination.
    auto hotKey = winapi::detail::findHotKey(modifiers, virtualKey);
    if (!hotKey) {
        return false;
    }
    // WM_HOTKEY's lParam carries the modifiers in the low word and the key in the high word:
    // MOD_CONTROL (2) with key 0x41 gives 0x00410002.
    auto keys = static_cast<LPARAM>((modifiers & 0xFFFF) | ((virtualKey & 0xFFFF) << 16));
    return PostMessageW(hotKey->window, WM_HOTKEY, static_cast<WPARAM>(hotKey->id), keys) != FALSE;
}

std::vector<KEYBDINPUT> sentKeyboardInput()
{
    return winapi::detail::sentKeyboardInput();
}

} // namespace winapi::testing

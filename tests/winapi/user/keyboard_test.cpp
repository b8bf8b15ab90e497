/*
 * Checks hot keys and synthesised keyboard input. RecordingWindow windows register hot keys,
 * pressHotKey sends the combination, and pumping delivers WM_HOTKEY. The fixture's ScopedKeyboard
 * holds the key state that GetAsyncKeyState reports and SendInput changes, and sentKeyboardInput
 * reads back the entries that SendInput accepted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_window.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/keyboard.h"
#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

// These are the sizes on 64-bit Windows. SendInput checks its size argument against sizeof(INPUT).
static_assert(sizeof(INPUT) == 40);
static_assert(sizeof(KEYBDINPUT) == 24);

using winapi_test::RecordingWindow;

class KeyboardTest : public ::testing::Test {
protected:
    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
    winapi::testing::ScopedKeyboard keyboard;
};

TEST_F(KeyboardTest, AHotKeyBelongsToOneWindowOfTheDesktopUntilItsWindowIsDestroyed)
{
    RecordingWindow first;
    RecordingWindow second;
    ASSERT_TRUE(RegisterHotKey(first.handle(), 1, MOD_CONTROL | MOD_ALT, 'C'));
    SetLastError(0);
    // A second window cannot take the same modifiers and key, even under another id.
    EXPECT_FALSE(RegisterHotKey(second.handle(), 7, MOD_CONTROL | MOD_ALT, 'C'));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    // MOD_NOREPEAT does not make it another combination.
    EXPECT_FALSE(RegisterHotKey(second.handle(), 7, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'C'));

    ASSERT_TRUE(winapi::testing::pressHotKey(MOD_CONTROL | MOD_ALT, 'C'));
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return !first.received(WM_HOTKEY).empty(); }));
    auto hotKey = first.received(WM_HOTKEY).front();
    EXPECT_EQ(hotKey.wParam, 1u);
    // lParam holds the modifiers in its low word and the virtual key in its high word.
    EXPECT_EQ(hotKey.lParam, static_cast<LPARAM>((MOD_CONTROL | MOD_ALT) | ('C' << 16)));
    // The keys of the combination remain reported down after the press.
    EXPECT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState('C') & 0x8000);

    first.destroy();
    // Destroying the owner frees the combination, so pressing it reaches no window and another
    // window may register it.
    EXPECT_FALSE(winapi::testing::pressHotKey(MOD_CONTROL | MOD_ALT, 'C'));
    EXPECT_TRUE(RegisterHotKey(second.handle(), 7, MOD_CONTROL | MOD_ALT, 'C'));
}

TEST_F(KeyboardTest, UnregisteringTakesTheIdOfTheRegisteringWindow)
{
    RecordingWindow window;
    RecordingWindow other;
    ASSERT_TRUE(RegisterHotKey(window.handle(), 2, MOD_CONTROL | MOD_ALT, 'S'));
    SetLastError(0);
    // The id is looked up for the given window only, so another window's call fails, and so does a
    // second unregistration.
    EXPECT_FALSE(UnregisterHotKey(other.handle(), 2));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_NOT_REGISTERED);
    EXPECT_TRUE(UnregisterHotKey(window.handle(), 2));
    EXPECT_FALSE(UnregisterHotKey(window.handle(), 2));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_NOT_REGISTERED);
}

TEST_F(KeyboardTest, SynthesisedInputChangesTheKeyStateAndIsRecorded)
{
    // Holding VK_LSHIFT makes the generic VK_SHIFT report down, and releasing VK_SHIFT below
    // clears it.
    winapi::testing::holdKeys({VK_LSHIFT, VK_MENU});
    EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);

    INPUT inputs[3]{};
    for (auto& input : inputs) {
        input.type = INPUT_KEYBOARD;
    }
    inputs[0].ki.wVk = VK_SHIFT;
    inputs[0].ki.dwFlags = KEYEVENTF_KEYUP;
    inputs[1].ki.wVk = VK_MENU;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    inputs[2].ki.wVk = 'C';
    // A size of 32 instead of 40 rejects the whole batch: the result is 0 and
    // ERROR_INVALID_PARAMETER is set.
    EXPECT_EQ(SendInput(3, inputs, 32), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SendInput(3, inputs, sizeof(INPUT)), 3u);

    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
    EXPECT_TRUE(GetAsyncKeyState('C') & 0x8000);
    // All three accepted entries are recorded in order, with the key press last and no flags.
    auto sent = winapi::testing::sentKeyboardInput();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].wVk, 'C');
    EXPECT_EQ(sent[2].dwFlags, 0u);
}

} // namespace

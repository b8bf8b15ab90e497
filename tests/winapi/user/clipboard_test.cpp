/*
 * Checks the clipboard and global memory calls with a winapi root in a temporary directory. A
 * window of the test process and a second program, driven through winapi::testing::OtherProgram,
 * write the clipboard in turn. A RecordingWindow registered with AddClipboardFormatListener shows
 * when WM_CLIPBOARDUPDATE arrives, and tests pump the queue with pumpPending or pumpUntil before
 * they look at what it received. Keyboard input sent with SendInput under a ScopedKeyboard reaches
 * the other program only while that program is in the foreground.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recording_window.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/clipboard.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/keyboard.h"
#include "winapi/testing/other_program.h"
#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

using winapi::testing::clipboardText;
using winapi_test::RecordingWindow;

// root is declared before scopedRoot, so the temporary directory exists when the scoped root takes
// its path and is removed only after that scope has ended.
class ClipboardTest : public ::testing::Test {
protected:
    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
};


TEST_F(ClipboardTest, ListenersHearOfEachChangeOnceItsWindowHasClosedTheClipboard)
{
    RecordingWindow listener;
    winapi::testing::OtherProgram program;
    ASSERT_TRUE(AddClipboardFormatListener(listener.handle()));
    DWORD before = GetClipboardSequenceNumber();

    ASSERT_TRUE(OpenClipboard(program.window()));
    ASSERT_TRUE(EmptyClipboard());
    const char text[] = "plain";
    // sizeof text counts the closing null, so six bytes are copied. Once SetClipboardData
    // succeeds, the handle belongs to the clipboard and the test does not free it.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
    std::memcpy(GlobalLock(memory), text, sizeof text);
    GlobalUnlock(memory);
    ASSERT_EQ(SetClipboardData(CF_TEXT, memory), memory);
    // Pumping here shows that no update is sent while the writer still holds the clipboard open.
    winapi::testing::pumpPending();
    EXPECT_TRUE(listener.received(WM_CLIPBOARDUPDATE).empty());
    // Another window cannot open it meanwhile.
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(listener.handle()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseClipboard());

    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return listener.received(WM_CLIPBOARDUPDATE).size() == 1; }));
    // before was read after the listener was added. The single close moves the number by exactly
    // one, though both EmptyClipboard and SetClipboardData ran.
    EXPECT_EQ(GetClipboardSequenceNumber(), before + 1);
    // Text placed as CF_TEXT is offered as Unicode too.
    EXPECT_EQ(clipboardText(), u"plain");

    // The copied image replaces the text, so after the second update there is no Unicode text and
    // a DIB is offered.
    program.copyImage();
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return listener.received(WM_CLIPBOARDUPDATE).size() == 2; }));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_NE(GetClipboardData(CF_DIB), nullptr);
    CloseClipboard();

    // Reading changes nothing; a destroyed listener hears nothing more.
    winapi::testing::pumpPending();
    EXPECT_EQ(listener.received(WM_CLIPBOARDUPDATE).size(), 2u);
    HWND gone = listener.handle();
    listener.destroy();
    // Removal fails for a handle whose window has already been destroyed.
    EXPECT_FALSE(RemoveClipboardFormatListener(gone));
}

TEST_F(ClipboardTest, AProgramHoldingTheClipboardKeepsOthersOut)
{
    winapi::testing::OtherProgram program;
    program.holdClipboard();
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    program.releaseClipboard();
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
}

TEST_F(ClipboardTest, TheOtherProgramCopiesInItsOwnTimeWhenCtrlCReachesIt)
{
    winapi::testing::ScopedKeyboard keyboard;
    winapi::testing::OtherProgram program;
    program.copiesTextOnCtrlC(u"valgt tekst");
    INPUT inputs[4]{};
    // The keys are Ctrl down, C down, C up and Ctrl up: the loop gives KEYEVENTF_KEYUP to the last
    // two entries.
    WORD keys[] = {VK_CONTROL, 'C', 'C', VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    // Keys go to the foreground window only.
    ASSERT_EQ(SendInput(4, inputs, sizeof(INPUT)), 4u);
    winapi::testing::pumpPending();
    EXPECT_EQ(program.ctrlCCount(), 0);

    program.activate();
    DWORD before = GetClipboardSequenceNumber();
    ASSERT_EQ(SendInput(4, inputs, sizeof(INPUT)), 4u);
    // SendInput returns before the other program has copied. The sequence number moves only once
    // that program handles the keys, which pumpUntil waits for.
    EXPECT_EQ(GetClipboardSequenceNumber(), before);
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return program.ctrlCCount() == 1; }));
    EXPECT_EQ(clipboardText(), u"valgt tekst");

    // C alone is not a copy.
    ASSERT_EQ(SendInput(1, &inputs[1], sizeof(INPUT)), 1u);
    winapi::testing::pumpPending();
    EXPECT_EQ(program.ctrlCCount(), 1);
}

// Runs without the fixture, so no temporary winapi root is set.
TEST(GlobalMemory, LocksCountAndUnknownHandlesFail)
{
    // GHND asks for movable, zero-filled memory of 8 bytes.
    HGLOBAL memory = GlobalAlloc(GHND, 8);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalSize(memory), 8u);
    EXPECT_NE(GlobalLock(memory), nullptr);
    EXPECT_NE(GlobalLock(memory), nullptr);
    // Locks are counted. After two locks, the first unlock returns TRUE. The second returns FALSE
    // with ERROR_SUCCESS because the count reached zero, and a third fails with ERROR_NOT_LOCKED.
    EXPECT_TRUE(GlobalUnlock(memory));
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    // GlobalFree returns null on success. The freed handle is refused afterwards, and freeing it
    // again returns the handle itself to report failure.
    EXPECT_EQ(GlobalFree(memory), nullptr);
    EXPECT_EQ(GlobalLock(memory), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalFree(memory), memory);
}

} // namespace

// The clipboard look-up's part of the desktop on the virtual display: the copy keystroke takes
// the highlighted text (PRIMARY) without a key; with nothing highlighted it reaches another
// program's focused window through XTEST (a terminal's never), its new selection arrives as
// WM_CLIPBOARDUPDATE, and the text is read from CLIPBOARD.

#include <gtest/gtest.h>

#include "x11_names.h"

#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "winapi/clipboard.h"
#include "winapi/testing/clipboard.h"
#include "winapi/keyboard.h"
#include "winapi/src/x11/x_copy.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

namespace {

using namespace winapi::testing;

int* updates = nullptr;
void sendCopyUnderHeldModifiers();

LRESULT listenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLIPBOARDUPDATE) {
        ++*updates;
        return 0;
    }
    if (message == WM_HOTKEY) {
        sendCopyUnderHeldModifiers();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND makeListener()
{
    HWND window = makeTestWindow(u"XClipboardTest", listenerProc);
    AddClipboardFormatListener(window);
    return window;
}

INPUT key(WORD virtualKey, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki = KEYBDINPUT{virtualKey, 0, up ? KEYEVENTF_KEYUP : 0u, 0, 0};
    return input;
}

// The copy keystroke as the look-up sends it when no modifier is held.
void sendCopy()
{
    INPUT inputs[] = {key(VK_CONTROL, false), key('C', false), key('C', true), key(VK_CONTROL, true)};
    ASSERT_EQ(SendInput(4, inputs, sizeof(INPUT)), 4u);
}

// The copy keystroke as the look-up sends it while the person holds Ctrl and Alt.
void sendCopyUnderHeldModifiers()
{
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_MENU) & 0x8000, 0);
    INPUT inputs[] = {key(VK_MENU, true), key('C', false), key('C', true)};
    SendInput(3, inputs, sizeof(INPUT));
}


// The other program, started with the mode, shown and focused.
struct OtherProgram {
    explicit OtherProgram(const std::string& mode)
        : process(X_SELECTION_OWNER, {mode}, xSession()->environment())
    {
        auto window = waitForTitle(*xSession(), "Selection owner " + mode);
        xSession()->xdotool({"windowactivate", "--sync", window});
        ready = process.waitForLine("ready");
    }
    // Pumps until the program saw Ctrl+C: the keys go out once the highlighted text's owner has
    // answered, in the loop.
    bool sawCtrlC()
    {
        return pumpUntil([&] {
            auto line = process.readLine(std::chrono::milliseconds(0));
            return line && *line == "ctrl+c";
        });
    }
    vx7::testing::ChildProcess process;
    bool ready = false;
};

::Window clipboardOwner()
{
    Display* display = winapi::detail::xDisplay();
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
}

class XClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_X_SESSION();
        ASSERT_TRUE(winapi::detail::gtkReady());
        updates = &count;
        listener = makeListener();
    }
    void TearDown() override
    {
        if (listener) {
            DestroyWindow(listener);
        }
        updates = nullptr;
    }

    int count = 0;
    HWND listener = nullptr;
};

// The other program's highlighted word is the copied text; the program got no key (it would
// have copied the word to the CLIPBOARD, which has no owner still).
TEST_F(XClipboard, TheCopyKeystrokeTakesTheHighlightedTextWithoutAKeyAndLeavesTheClipboard)
{
    OtherProgram other("word");
    ASSERT_TRUE(other.ready);
    ASSERT_EQ(clipboardOwner(), ::Window{0});
    sendCopy();
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), u"hund");
    EXPECT_EQ(clipboardOwner(), ::Window{0});
}

// With nothing highlighted the keys go to the program in front, but not to a terminal.
TEST_F(XClipboard, ATerminalInFrontIsKnown)
{
    auto xterm = vx7::testing::findOnPath("xterm");
    if (!xterm) {
        GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh desktop)";
    }
    OtherProgram other("nothing");
    ASSERT_TRUE(other.ready);
    EXPECT_FALSE(winapi::detail::terminalInFront());
    vx7::testing::ChildProcess terminal(*xterm, {"-title", "Terminal in front", "-fn", "fixed", "-e", "cat"}, xSession()->environment());
    auto window = waitForTitle(*xSession(), "Terminal in front");
    xSession()->xdotool({"windowactivate", "--sync", window});
    EXPECT_TRUE(pumpUntil([] { return winapi::detail::terminalInFront(); }));
}

// The copy keystroke sent while the person still holds Ctrl+Alt (of the hot key) is one too.
TEST_F(XClipboard, WithTheHotKeyHeldDownTheHighlightedTextIsCopied)
{
    OtherProgram other("word");
    ASSERT_TRUE(other.ready);
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    auto* session = xSession();
    session->xdotool({"keydown", "ctrl+alt+c"});
    EXPECT_TRUE(pumpUntil([&] { return count > 0; }));
    session->xdotool({"keyup", "c"});
    session->xdotool({"keyup", "alt"});
    session->xdotool({"keyup", "ctrl"});
    EXPECT_EQ(clipboardText(), u"hund");
    EXPECT_EQ(clipboardOwner(), ::Window{0});
    UnregisterHotKey(listener, 1);
}

TEST_F(XClipboard, WithNothingSelectedTheClipboardStaysAsItWas)
{
    OtherProgram other("nothing");
    ASSERT_TRUE(other.ready);
    DWORD sequence = GetClipboardSequenceNumber();
    sendCopy();
    ASSERT_TRUE(other.sawCtrlC());
    // Whatever the server announced by now has arrived and been handled.
    XSync(winapi::detail::xDisplay(), False);
    pumpPending();
    pumpPending();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
}

TEST_F(XClipboard, AnImageOnlyClipboardGivesNoText)
{
    OtherProgram other("image");
    ASSERT_TRUE(other.ready);
    sendCopy();
    ASSERT_TRUE(other.sawCtrlC());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), std::nullopt);
}

TEST_F(XClipboard, AnOwnerThatNeverAnswersGivesNoTextAfterTheWait)
{
    OtherProgram other("silent");
    ASSERT_TRUE(other.ready);
    sendCopy();
    ASSERT_TRUE(other.sawCtrlC());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), std::nullopt);
}

TEST_F(XClipboard, TextThisProgramPlacesIsOfferedToOthersAndReadBack)
{
    ASSERT_TRUE(OpenClipboard(listener));
    ASSERT_TRUE(EmptyClipboard());
    const std::u16string text = u"kat og hund";
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    auto* characters = static_cast<char16_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), characters);
    characters[text.size()] = 0;
    GlobalUnlock(memory);
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, memory));
    ASSERT_TRUE(CloseClipboard());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), text);
}

} // namespace

// The clipboard look-up's part of the desktop on the virtual display: the copy keystroke takes
// the highlighted text (PRIMARY) without a key when the program in front holds it; otherwise it
// reaches the program in front's focused window through XTEST as exactly Ctrl+C (a terminal's
// never), its new selection arrives as WM_CLIPBOARDUPDATE, and the text is read from CLIPBOARD.

#include <gtest/gtest.h>

#include "x11_names.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "winapi/clipboard.h"
#include "winapi/testing/clipboard.h"
#include "winapi/keyboard.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/src/x11/x_front.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

namespace {

using namespace winapi::testing;
int* updates = nullptr;
int* hotKeysSeen = nullptr;

INPUT key(WORD virtualKey, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki = KEYBDINPUT{virtualKey, 0, up ? KEYEVENTF_KEYUP : 0u, 0, 0};
    return input;
}

// The copy keystroke as the look-up sends it, for the keys held when it looks: Shift and Alt
// released, Ctrl pressed around C unless held.
void simulateCopyKeystroke()
{
    bool control = GetAsyncKeyState(VK_CONTROL) & 0x8000;
    std::vector<INPUT> inputs;
    for (WORD modifier : {VK_SHIFT, VK_MENU}) {
        if (GetAsyncKeyState(modifier) & 0x8000) {
            inputs.push_back(key(modifier, true));
        }
    }
    if (!control) {
        inputs.push_back(key(VK_CONTROL, false));
    }
    inputs.push_back(key('C', false));
    inputs.push_back(key('C', true));
    if (!control) {
        inputs.push_back(key(VK_CONTROL, true));
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

LRESULT listenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLIPBOARDUPDATE) {
        ++*updates;
        return 0;
    }
    if (message == WM_HOTKEY) {
        ++*hotKeysSeen;
        simulateCopyKeystroke();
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

// The other program, started with the mode, shown and focused.
struct OtherProgram {
    explicit OtherProgram(const std::string& mode)
        : process(X_SELECTION_OWNER, {mode}, xSession()->environment())
    {
        auto window = waitForTitle(*xSession(), "Selection owner " + mode);
        xSession()->xdotool({"windowactivate", "--sync", window});
        ready = process.waitForLine("ready");
    }
    // Pumps until the program tells of a key or a change: the keys may go out once the
    // highlighted text's owner has answered, in the loop.
    std::string nextLine()
    {
        std::optional<std::string> line;
        pumpUntil([&] { return (line = process.readLine(std::chrono::milliseconds(0))).has_value(); });
        return line.value_or("");
    }
    // Whether the next thing the program saw is Ctrl+C, and no other key before it.
    bool sawCtrlC() { return nextLine() == "ctrl+c"; }
    // What the program tells next once F12 is pressed: "mark" when it told nothing more about
    // the keys before it.
    std::string nextAfterF12()
    {
        xSession()->xdotool({"key", "F12"});
        return nextLine();
    }
    vx7::testing::ChildProcess process;
    bool ready = false;
};

::Window selectionOwner(const char* selection)
{
    Display* display = winapi::detail::xDisplay();
    return XGetSelectionOwner(display, XInternAtom(display, selection, False));
}

bool noModifierDown()
{
    return !(GetAsyncKeyState(VK_CONTROL) & 0x8000) && !(GetAsyncKeyState(VK_MENU) & 0x8000)
           && !(GetAsyncKeyState(VK_SHIFT) & 0x8000);
}

class XClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_X_SESSION();
        ASSERT_TRUE(winapi::detail::gtkReady());
        updates = &count;
        hotKeysSeen = &hotKeyCount;
        listener = makeListener();
    }
    void TearDown() override
    {
        if (listener) {
            UnregisterHotKey(listener, 1);
            DestroyWindow(listener);
        }
        updates = nullptr;
        hotKeysSeen = nullptr;
    }

    int count = 0;
    int hotKeyCount = 0;
    HWND listener = nullptr;
};

TEST_F(XClipboard, TheCopyKeystrokeTakesTheHighlightedTextWithoutAKeyAndLeavesTheClipboard)
{
    OtherProgram other("word");
    ASSERT_TRUE(other.ready);
    ASSERT_EQ(selectionOwner("CLIPBOARD"), ::Window{0});
    simulateCopyKeystroke();
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), u"hund");
    EXPECT_EQ(selectionOwner("CLIPBOARD"), ::Window{0});
}

// Another program still highlights a word; the one in front has nothing highlighted: the keys go
// to the program in front, and nothing of the other's is read.
TEST_F(XClipboard, ABackgroundProgramsHighlightedTextIsNeverRead)
{
    OtherProgram background("word");
    ASSERT_TRUE(background.ready);
    ::Window owner = selectionOwner("PRIMARY");
    ASSERT_NE(owner, ::Window{0});
    OtherProgram front("nothing");
    ASSERT_TRUE(front.ready);
    ASSERT_EQ(selectionOwner("PRIMARY"), owner);
    simulateCopyKeystroke();
    EXPECT_TRUE(front.sawCtrlC());
    EXPECT_EQ(front.nextAfterF12(), "mark");
    EXPECT_EQ(count, 0);
    EXPECT_NE(clipboardText(), u"hund");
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
    EXPECT_EQ(selectionOwner("CLIPBOARD"), ::Window{0});
}

// Quick chords of the hot key (a few milliseconds from the first press to the last release) into
// a field with nothing highlighted, or only a space: whether the keys go out at once or after the
// selection's owner answered, the person has let go of some keys by then, and the program in front
// sees exactly Ctrl+C each time, never a C alone or with Alt; its text stays, and no key is left
// down.
TEST_F(XClipboard, QuickChordsOfTheHotKeyReachTheProgramInFrontAsCtrlCAlone)
{
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    for (const char* mode : {"nothing", "blank"}) {
        OtherProgram other(mode);
        ASSERT_TRUE(other.ready);
        for (int chord = 0; chord < 20; ++chord) {
            XPerson person([](auto& session) { session.xdotool({"key", "--delay", "3", "ctrl+alt+c"}); });
            auto line = other.nextLine();
            person.join();
            ASSERT_EQ(line, "ctrl+c") << mode << ", chord " << chord;
        }
        EXPECT_EQ(other.nextAfterF12(), "mark") << mode;
        EXPECT_TRUE(noModifierDown());
    }
}

// The person still holds Alt when the keys go out, Ctrl held or already let go: Alt is let go for
// the keystroke and not pressed again, Ctrl is pressed for it only when it is not held then. The
// keys go out only once the program in front answered for its selection, here after the person
// let go of C and Ctrl.
TEST_F(XClipboard, AHeldAltIsLetGoForTheKeystrokeAndCtrlIsPressedAsTheKeyboardStandsThen)
{
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    auto* session = xSession();
    {
        OtherProgram other("nothing");
        ASSERT_TRUE(other.ready);
        session->xdotool({"keydown", "ctrl+alt+c"});
        EXPECT_TRUE(other.sawCtrlC());
        session->xdotool({"keyup", "c"});
        session->xdotool({"keyup", "ctrl"});
        session->xdotool({"keyup", "alt"});
        EXPECT_EQ(other.nextAfterF12(), "mark");
        EXPECT_TRUE(noModifierDown());
    }
    OtherProgram other("blank");
    ASSERT_TRUE(other.ready);
    other.process.kill(SIGSTOP);
    session->xdotool({"keydown", "ctrl+alt+c"});
    ASSERT_TRUE(pumpUntil([&] { return hotKeyCount == 2; }));
    // At once: the program's answer is waited for a second only.
    Display* display = session->connection();
    for (KeySym key : {XK_c, XK_Control_L}) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    }
    XSync(display, False);
    other.process.kill(SIGCONT);
    EXPECT_TRUE(other.sawCtrlC());
    session->xdotool({"keyup", "alt"});
    EXPECT_EQ(other.nextAfterF12(), "mark");
    EXPECT_TRUE(noModifierDown());
}

TEST_F(XClipboard, WithNothingSelectedTheClipboardStaysAsItWas)
{
    OtherProgram other("nothing");
    ASSERT_TRUE(other.ready);
    DWORD sequence = GetClipboardSequenceNumber();
    simulateCopyKeystroke();
    ASSERT_TRUE(other.sawCtrlC());
    // Whatever the server announced by now has arrived and been handled.
    EXPECT_EQ(other.nextAfterF12(), "mark");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
}

TEST_F(XClipboard, AnImageOnlyClipboardGivesNoText)
{
    OtherProgram other("image");
    ASSERT_TRUE(other.ready);
    simulateCopyKeystroke();
    ASSERT_TRUE(other.sawCtrlC());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), std::nullopt);
}

TEST_F(XClipboard, AnOwnerThatNeverAnswersGivesNoTextAfterTheWait)
{
    OtherProgram other("silent");
    ASSERT_TRUE(other.ready);
    simulateCopyKeystroke();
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

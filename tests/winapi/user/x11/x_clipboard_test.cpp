// The clipboard look-up's part of the desktop on the virtual display: the copy keystroke reaches
// the program in front's focused window through XTEST as exactly Ctrl+C, its new selection
// arrives as WM_CLIPBOARDUPDATE, and the text is read from CLIPBOARD. A terminal never gets the
// keys: its highlighted text is taken from PRIMARY while it still highlights it.

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/x_actions.h"
#include "winapi/clipboard.h"
#include "winapi/testing/clipboard.h"
#include "winapi/keyboard.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/src/x11/look_up/x_front.h"
#include "winapi/testing/pump.h"
#include "x_browser.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"
#include <X11/extensions/XTest.h>
#include <gtk/gtk.h>

namespace {

using namespace winapi::testing;
int* updates = nullptr;
int* hotKeysSeen = nullptr;
// Whether the listener sends the copy keystroke for the hot key itself, or the test does later.
bool copiesOnHotKey = true;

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
        if (copiesOnHotKey) {
            simulateCopyKeystroke();
        }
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
        window = waitForTitle(*xSession(), "Selection owner " + mode);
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
    std::string window;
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

// The X server: with the X-Resource extension; without it, where programs are known by what their
// windows say; or in a pid namespace of its own, where it knows the clients but names no process
// this program sees.
enum class Server { withXResource, withoutXResource, foreignProcessIds };

std::string serverName(const ::testing::TestParamInfo<Server>& info)
{
    switch (info.param) {
    case Server::withoutXResource:
        return "WithoutXResource";
    case Server::foreignProcessIds:
        return "ForeignProcessIds";
    case Server::withXResource:
        break;
    }
    return "WithXResource";
}

class XClipboard : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        REQUIRE_X_SESSION(std::nullopt, std::nullopt, std::nullopt, resourceExtension(), GetParam() == Server::foreignProcessIds);
        ASSERT_TRUE(winapi::detail::gtkReady());
        int opcode = 0;
        int events = 0;
        int errors = 0;
        ASSERT_EQ(XQueryExtension(xSession()->connection(), "X-Resource", &opcode, &events, &errors) != 0, resourceExtension());
        updates = &count;
        hotKeysSeen = &hotKeyCount;
        copiesOnHotKey = true;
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

    // The look-up hot key, as a person presses it; returns once the listener has sent its keys.
    void pressLookUpHotKey()
    {
        int before = hotKeyCount;
        xSession()->xdotool({"key", "ctrl+alt+c"});
        EXPECT_TRUE(pumpUntil([&] { return hotKeyCount > before; }));
    }

    // Returns once the owner of the highlighted text has answered all that this program asked of
    // it before, and its answers have been handled: it answers in turn, and GTK hands them on in turn.
    static void takeEarlierAnswers()
    {
        g_free(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY)));
        pumpPending();
    }

    static bool resourceExtension() { return GetParam() != Server::withoutXResource; }

    int count = 0;
    int hotKeyCount = 0;
    HWND listener = nullptr;
};

// A GTK field copies its highlighted word for the keys; once a click took the highlight away, it
// copies nothing.
TEST_P(XClipboard, AFieldCopiesItsHighlightedWordAndNothingOnceAClickTookTheHighlightAway)
{
    OtherProgram other("word");
    ASSERT_TRUE(other.ready);
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    pressLookUpHotKey();
    EXPECT_TRUE(other.sawCtrlC());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), u"hund");
    int before = count;
    clickWindow(*xSession(), other.window, 1);
    pressLookUpHotKey();
    EXPECT_TRUE(other.sawCtrlC());
    EXPECT_EQ(other.nextAfterF12(), "mark");
    EXPECT_EQ(count, before);
}

// A terminal never gets the keys (Ctrl+C would stop its command): its highlighted line is taken
// from PRIMARY, also after keys were typed into it. Once a click took the highlight away the
// terminal still offers the line, and nothing is taken: the next text is the next line
// highlighted.
TEST_P(XClipboard, ATerminalsHighlightIsTakenWithoutAKeyAndNotOnceAClickTookItAway)
{
    auto xterm = vx7::testing::findOnPath("xterm");
    if (!xterm) {
        GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh desktop)";
    }
    auto& session = *xSession();
    constexpr int rows = 6;
    constexpr int multiClickMs = 50;
    vx7::testing::ChildProcess terminal(*xterm, {"-title", "Terminal", "-fn", "fixed", "-geometry", "40x" + std::to_string(rows),
                                                 "-xrm", "*multiClickTime: " + std::to_string(multiClickMs),
                                                 "-e", "sh", "-c", "echo kat; echo mus; exec cat"},
                                        session.environment());
    auto window = waitForTitle(session, "Terminal");
    ASSERT_TRUE(vx7::testing::activateWindow(session, window));
    // Clicks at the start of the line; the first comes later than the terminal would count it
    // with the clicks before (a double click followed by a click would select the lines between).
    auto clickLine = [&](int line, int clicks) {
        auto box = vx7::testing::windowBox(session, window);
        int rowHeight = box.height / rows;
        Display* display = session.connection();
        XTestFakeMotionEvent(display, -1, box.x + 8, box.y + rowHeight * line + rowHeight / 2, CurrentTime);
        for (int click = 0; click < clicks; ++click) {
            XTestFakeButtonEvent(display, Button1, True, click == 0 ? multiClickMs + 10 : CurrentTime);
            XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        }
        XSync(display, False);
    };
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    clickLine(0, 2);
    ASSERT_TRUE(vx7::testing::pollUntil([&] { return selectionText(session, "PRIMARY") == "kat"; }));
    pressLookUpHotKey();
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), u"kat");
    // Its highlight stays while one types.
    session.xdotool({"type", "x"});
    pressLookUpHotKey();
    EXPECT_TRUE(pumpUntil([&] { return count > 1; }));
    EXPECT_EQ(clipboardText(), u"kat");

    int before = count;
    clickLine(4, 1);
    pressLookUpHotKey();
    takeEarlierAnswers();
    EXPECT_EQ(count, before);
    EXPECT_EQ(selectionText(session, "PRIMARY"), "kat");
    clickLine(1, 2);
    ASSERT_TRUE(vx7::testing::pollUntil([&] { return selectionText(session, "PRIMARY") == "mus"; }));
    pressLookUpHotKey();
    ASSERT_TRUE(pumpUntil([&] { return count > before; }));
    EXPECT_EQ(clipboardText(), u"mus");
    EXPECT_EQ(count, before + 1);
    EXPECT_EQ(terminal.wait(std::chrono::milliseconds(0)), std::nullopt);
}

// A program that offers its highlight as PRIMARY from its own window, as editors do where Ctrl+C
// is no copy (Emacs, vim), never gets the keys, whatever its window is called: its highlight is
// read from PRIMARY, as often as the hot key is pressed. Once a click took it away, the program's
// late answer to the click (offering it anew after the hot key) is no new highlight. Once the
// program was seen offering from its window, it gets no keys when it highlights nothing either.
TEST_P(XClipboard, AProgramOfferingItsHighlightFromItsWindowNeverGetsTheKeys)
{
    OtherProgram editor("inside");
    ASSERT_TRUE(editor.ready);
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    pressLookUpHotKey();
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), u"hund");
    pressLookUpHotKey();
    EXPECT_TRUE(pumpUntil([&] { return count > 1; })) << "a second look-up of the same highlight";
    EXPECT_EQ(editor.nextAfterF12(), "mark");

    clickWindow(*xSession(), editor.window, 1);
    copiesOnHotKey = false;
    pressLookUpHotKey();
    editor.process.kill(SIGUSR1);
    ASSERT_TRUE(editor.process.waitForLine("retaken"));
    // Its taking is handled before the copy keystroke goes out, as when it comes between the hot
    // key and the keystroke: the program answers the request for its text after it.
    takeEarlierAnswers();
    int answered = count;
    simulateCopyKeystroke();
    takeEarlierAnswers();
    EXPECT_EQ(count, answered);
    EXPECT_EQ(editor.nextAfterF12(), "mark");
    copiesOnHotKey = true;

    // Another program takes the selection.
    Display* display = xSession()->connection();
    ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XA_PRIMARY, other, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(pumpUntil([&] { return selectionOwner("PRIMARY") == other; }));
    int before = count;
    pressLookUpHotKey();
    EXPECT_EQ(editor.nextAfterF12(), "mark");
    EXPECT_EQ(count, before);
    XDestroyWindow(display, other);
    XSync(display, False);
}

// A browser goes on offering its highlighted word after the highlight is gone, and for all its
// windows (one X connection draws them): the window in front is asked to copy instead, so that
// only what it highlights now is looked up.
TEST_P(XClipboard, ABrowserWindowCopiesOnlyWhatItHighlightsNow)
{
    if (auto missing = XBrowser::missing()) {
        GTEST_SKIP() << *missing;
    }
    auto& session = *xSession();
    XBrowser browser(session);
    auto* first = browser.open("First", "marken over there");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->highlightWord("marken"));
    auto* second = browser.open("Second", "over the hills");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(selectionText(session, "PRIMARY"), "marken");
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    // Nothing is highlighted in the window in front.
    pressLookUpHotKey();
    EXPECT_TRUE(second->sawKey("ctrl+c"));
    session.xdotool({"key", "F9"});
    EXPECT_TRUE(second->sawKey("f9"));
    EXPECT_EQ(count, 0);

    ASSERT_TRUE(second->highlightWord("over"));
    pressLookUpHotKey();
    EXPECT_TRUE(second->sawKey("ctrl+c"));
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), u"over");

    int before = count;
    ASSERT_TRUE(second->clickEmptySpace());
    ASSERT_EQ(selectionText(session, "PRIMARY"), "over");
    pressLookUpHotKey();
    EXPECT_TRUE(second->sawKey("ctrl+c"));
    session.xdotool({"key", "F9"});
    EXPECT_TRUE(second->sawKey("f9"));
    EXPECT_EQ(count, before);
}

// Another program still highlights a word; the one in front has nothing highlighted: the keys go
// to the program in front, and nothing of the other's is read.
TEST_P(XClipboard, ABackgroundProgramsHighlightedTextIsNeverRead)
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
TEST_P(XClipboard, ATerminalInFrontIsKnown)
{
    auto xterm = vx7::testing::findOnPath("xterm");
    if (!xterm) {
        GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh desktop)";
    }
    OtherProgram other("nothing");
    ASSERT_TRUE(other.ready);
    EXPECT_FALSE(winapi::detail::ctrlCMayNotCopy());
    vx7::testing::ChildProcess terminal(*xterm, {"-title", "Terminal in front", "-fn", "fixed", "-e", "cat"}, xSession()->environment());
    auto window = waitForTitle(*xSession(), "Terminal in front");
    xSession()->xdotool({"windowactivate", "--sync", window});
    EXPECT_TRUE(pumpUntil([] { return winapi::detail::ctrlCMayNotCopy(); }));
}

// A terminal embedded in another program's window (as tabbed set-ups have it) may take the keys:
// that window is not sent them either.
TEST_P(XClipboard, ATerminalEmbeddedInTheWindowInFrontIsKnown)
{
    auto xterm = vx7::testing::findOnPath("xterm");
    if (!xterm) {
        GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh desktop)";
    }
    OtherProgram other("nothing");
    ASSERT_TRUE(other.ready);
    EXPECT_FALSE(winapi::detail::ctrlCMayNotCopy());
    {
        vx7::testing::ChildProcess terminal(*xterm, {"-into", other.window, "-fn", "fixed", "-e", "cat"}, xSession()->environment());
        EXPECT_TRUE(pumpUntil([] { return winapi::detail::ctrlCMayNotCopy(); }));
    }
    EXPECT_TRUE(pumpUntil([] { return !winapi::detail::ctrlCMayNotCopy(); }));
}

// A window that names another machine (a program over ssh's forwarding, which the server sees as
// the local ssh) or another process than the one the server knows behind it is not known: it gets
// no key. Once what it says is its own again, it gets Ctrl+C; without X-Resource, by what it says.
TEST_P(XClipboard, AWindowThatSaysItIsAnotherMachinesOrProcesssGetsNoKey)
{
    OtherProgram other("nothing");
    ASSERT_TRUE(other.ready);
    Display* display = xSession()->connection();
    ::Window window = std::stoul(other.window);
    auto setMachine = [&](const std::string& name) {
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
        XSync(display, False);
    };
    auto setProcess = [&](long process) {
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&process), 1);
        XSync(display, False);
    };
    utsname self{};
    ASSERT_EQ(uname(&self), 0);

    setMachine(std::string(self.nodename) + ".elsewhere");
    simulateCopyKeystroke();
    EXPECT_EQ(other.nextAfterF12(), "mark");
    setMachine(self.nodename);
    simulateCopyKeystroke();
    EXPECT_TRUE(other.sawCtrlC());

    // Only the server can contradict the process a window names.
    if (resourceExtension()) {
        setProcess(getpid());
        simulateCopyKeystroke();
        EXPECT_EQ(other.nextAfterF12(), "mark");
    }
    setProcess(other.process.pid());
    simulateCopyKeystroke();
    EXPECT_TRUE(other.sawCtrlC());
    EXPECT_EQ(other.nextAfterF12(), "mark");
}

// The copy keystroke sent while the person still holds Ctrl+Alt (of the hot key) is one too.
TEST_P(XClipboard, WithTheHotKeyHeldDownTheHighlightedTextIsCopied)
{
    OtherProgram other("word");
    ASSERT_TRUE(other.ready);
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    auto* session = xSession();
    session->xdotool({"keydown", "ctrl+alt+c"});
    EXPECT_TRUE(other.sawCtrlC());
    EXPECT_TRUE(pumpUntil([&] { return count > 0; }));
    session->xdotool({"keyup", "c"});
    session->xdotool({"keyup", "alt"});
    session->xdotool({"keyup", "ctrl"});
    EXPECT_EQ(clipboardText(), u"hund");
}

// Quick chords of the hot key (a few milliseconds from the first press to the last release) into
// a field with nothing highlighted, or only a space: the person has let go of some keys by the time
// the keys go out, and the program in front sees exactly Ctrl+C each time, never a C alone or with
// Alt; its text stays, and no key is left down.
TEST_P(XClipboard, QuickChordsOfTheHotKeyReachTheProgramInFrontAsCtrlCAlone)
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

// The person still holds Alt and Ctrl when the keys go out: Alt is let go for the keystroke and
// not pressed again, and the person's Ctrl serves it.
TEST_P(XClipboard, AHeldAltIsLetGoForTheKeystrokeAndAHeldCtrlServesIt)
{
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    auto* session = xSession();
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

TEST_P(XClipboard, WithNothingSelectedTheClipboardStaysAsItWas)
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

TEST_P(XClipboard, AnImageOnlyClipboardGivesNoText)
{
    OtherProgram other("image");
    ASSERT_TRUE(other.ready);
    simulateCopyKeystroke();
    ASSERT_TRUE(other.sawCtrlC());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), std::nullopt);
}

TEST_P(XClipboard, AnOwnerThatNeverAnswersGivesNoTextAfterTheWait)
{
    OtherProgram other("silent");
    ASSERT_TRUE(other.ready);
    simulateCopyKeystroke();
    ASSERT_TRUE(other.sawCtrlC());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), std::nullopt);
}

TEST_P(XClipboard, TextThisProgramPlacesIsOfferedToOthersAndReadBack)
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

INSTANTIATE_TEST_SUITE_P(Servers, XClipboard, ::testing::Values(Server::withXResource, Server::withoutXResource), serverName);

// Where the server's process ids are not this program's, a program is known by what its windows
// say, as the server names the client behind each: a GTK field gets Ctrl+C, a terminal none.
using XClipboardOnForeignIds = XClipboard;

TEST_P(XClipboardOnForeignIds, AFieldAndATerminalAreKnownByWhatTheirWindowsSay)
{
    auto xterm = vx7::testing::findOnPath("xterm");
    if (!xterm) {
        GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh desktop)";
    }
    OtherProgram field("word");
    ASSERT_TRUE(field.ready);
    ASSERT_TRUE(RegisterHotKey(listener, 1, MOD_CONTROL | MOD_ALT, 'C'));
    pressLookUpHotKey();
    EXPECT_TRUE(field.sawCtrlC());
    ASSERT_TRUE(pumpUntil([&] { return count > 0; }));
    EXPECT_EQ(clipboardText(), u"hund");
    vx7::testing::ChildProcess terminal(*xterm, {"-title", "Terminal in front", "-fn", "fixed", "-e", "cat"}, xSession()->environment());
    auto window = waitForTitle(*xSession(), "Terminal in front");
    xSession()->xdotool({"windowactivate", "--sync", window});
    EXPECT_TRUE(pumpUntil([] { return winapi::detail::ctrlCMayNotCopy(); }));
}

INSTANTIATE_TEST_SUITE_P(Servers, XClipboardOnForeignIds, ::testing::Values(Server::foreignProcessIds), serverName);

} // namespace

// Dialogs from templates and message boxes on the real desktop: drawn by GTK, answered with the
// keyboard and the window manager's close command.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "winapi/dialog.h"
#include "winapi/message_box.h"
#include "winapi/resources.h"
#include "winapi/src/x11/windows/x_desktop.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace {

using winapi::resources::DialogItem;
using winapi::resources::DialogTemplate;
using namespace winapi::testing;

constexpr int questionDialog = 9301;
constexpr int linkId = 10;
constexpr int progressId = 11;
constexpr DWORD child = WS_CHILD | WS_VISIBLE;

constexpr DialogItem questionItems[] = {
    {u"static", -1, u"32513", 7, 7, 24, 24, child | SS_ICON},
    {u"static", -1, u"Keep the change?", 40, 7, 150, 8, child | SS_NOPREFIX},
    {u"SysLink", linkId, u"Read <a href=\"https://www.valmerik.com/a\">the first</a> or <a>the second</a>.", 40, 20, 150, 20, child | WS_TABSTOP},
    {u"msctls_progress32", progressId, nullptr, 7, 44, 183, 8, 0},
    {u"button", IDOK, u"&Yes", 86, 60, 50, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {u"button", IDCANCEL, u"&Cancel", 140, 60, 50, 14, child | WS_TABSTOP},
};
constexpr DialogTemplate questionTemplate{questionDialog, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                          0, 0, 197, 80, u"Question on the desktop", u"MS Shell Dlg", 8,
                                          questionItems};
[[maybe_unused]] const bool questionAdded = winapi::resources::addDialog(questionTemplate);

// A framed window of a class of its own, 500 by 400 at the place, not shown yet.
HWND framedWindow(const char16_t* className, const char16_t* title, int x, int y)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, x, y, 500, 400, nullptr, nullptr, nullptr, nullptr);
}

struct Seen {
    std::vector<WPARAM> commands;
    std::vector<std::u16string> links;
    bool closed = false;
    std::atomic<int> paints{0};
};
Seen* seen = nullptr;

INT_PTR questionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageW(dialog, progressId, PBM_SETRANGE32, 0, 10);
        SendDlgItemMessageW(dialog, progressId, PBM_SETPOS, 4, 0);
        ShowWindow(GetDlgItem(dialog, progressId), SW_SHOW);
        return TRUE;
    case WM_COMMAND:
        seen->commands.push_back(wParam);
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
        }
        return TRUE;
    case WM_NOTIFY: {
        const auto* link = reinterpret_cast<const NMLINK*>(lParam);
        if (link->hdr.idFrom == linkId && link->hdr.code == NM_CLICK) {
            seen->links.emplace_back(link->item.szUrl);
        }
        return TRUE;
    }
    case WM_CLOSE:
        seen->closed = true;
        return FALSE;
    case WM_PAINT:
        ++seen->paints;
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR showQuestion(Seen& record, HWND owner = nullptr)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LINK_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    seen = &record;
    return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(questionDialog), owner, questionProc, 0);
}

struct KeyCase {
    const char* name;
    const char* keys;
    INT_PTR result;
    std::vector<WPARAM> commands;
    bool closed;
};

class XDialogKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(XDialogKeys, TheDialogShowsOnTheScreenAndTheKeyEndsItAsTheDialogManagerWould)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    Seen record;
    std::string window;
    XPerson person([&](auto& session) {
        window = waitForTitle(session, "Question on the desktop");
        if (std::string(GetParam().name) == "Enter") {
            takeScreenshot(session, "x11_dialog");
        }
        pressKeys(session, window, GetParam().keys);
    });
    EXPECT_EQ(showQuestion(record), GetParam().result);
    person.join();
    EXPECT_EQ(record.commands, GetParam().commands);
    EXPECT_EQ(record.closed, GetParam().closed);
    // Off the display once ended, though this thread runs no loop now.
    ASSERT_FALSE(window.empty());
    EXPECT_FALSE(xSession()->run("xwininfo", {"-id", window}));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, XDialogKeys,
    ::testing::Values(KeyCase{"Enter", "Return", IDOK, {IDOK}, false},
                      KeyCase{"Esc", "Escape", IDCANCEL, {IDCANCEL}, false},
                      // The window manager's close command: WM_CLOSE, left to the system, is Cancel.
                      KeyCase{"CloseBox", "alt+F4", IDCANCEL, {IDCANCEL}, true},
                      // A mnemonic clicks the button: the command carries BN_CLICKED (0) in its high word.
                      KeyCase{"Mnemonic", "alt+c", IDCANCEL, {IDCANCEL}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XDialog, ALinkReachedWithTheKeyboardTellsTheDialogAndLeavesItOpen)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    Seen record;
    XPerson person([&](auto& session) {
        auto window = waitForTitle(session, "Question on the desktop");
        // From the default button back to the link text, whose first link Enter follows.
        pressKeys(session, window, "shift+Tab");
        session.xdotool({"key", "--clearmodifiers", "Return"});
        session.xdotool({"key", "--clearmodifiers", "Escape"});
    });
    EXPECT_EQ(showQuestion(record), IDCANCEL);
    EXPECT_EQ(record.links, std::vector<std::u16string>{u"https://www.valmerik.com/a"});
}

// The dialog hears WM_PAINT once its window is drawn on the screen, and again each time it comes
// back into view: restored after being minimised, uncovered after another window hid it whole;
// not for its redraws while it stays in view (the keyboard coming to it).
TEST(XDialog, ADialogHearsWmPaintEachTimeItComesIntoView)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    Seen record;
    std::vector<int> paints;
    XPerson person([&](auto& session) {
        auto window = waitForTitle(session, "Question on the desktop");
        auto painted = [&](int count) {
            vx7::testing::pollUntil([&] { return record.paints >= count; }, std::chrono::seconds(10));
            paints.push_back(record.paints);
        };
        painted(1);
        vx7::testing::askToMinimise(session, window);
        vx7::testing::pollUntil([&] {
            return session.run("xwininfo", {"-id", window}).value_or("").find("IsUnMapped") != std::string::npos;
        });
        vx7::testing::askToActivate(session, window);
        painted(2);
        Display* display = session.connection();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        ::Window cover = XCreateWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, 0),
                                       DisplayHeight(display, 0), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect, &attributes);
        XMapRaised(display, cover);
        XSync(display, False);
        XDestroyWindow(display, cover);
        XSync(display, False);
        painted(3);
        pressKeys(session, window, "Return");
    });
    EXPECT_EQ(showQuestion(record), IDOK);
    person.join();
    EXPECT_EQ(paints, (std::vector<int>{1, 2, 3}));
}

TEST(XMessageBox, TheBoxShowsItsTextAndOkAnswersIt)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    for (const char* keys : {"Return", "Escape"}) {
        std::string box;
        XPerson person([&](auto& session) {
            box = waitForTitle(session, "Tavimoro 5 test");
            if (std::string(keys) == "Return") {
                takeScreenshot(session, "x11_message_box");
            }
            pressKeys(session, box, keys);
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"Error launching:\r\n\r\nnothing there", u"Tavimoro 5 test", MB_ICONWARNING), IDOK)
            << keys;
        person.join();
        // Off the display once answered, though this thread runs no loop now: else the next box's
        // person could find this one, by its title, and answer nothing.
        ASSERT_FALSE(box.empty()) << keys;
        EXPECT_FALSE(xSession()->run("xwininfo", {"-id", box})) << keys;
    }
}

// A message box with an owner belongs to it: transient for the owner's X window and modal, and
// the owner takes no clicks meanwhile (an input-only window covers it) and is enabled again after.
TEST(XMessageBox, AMessageBoxBelongsToItsOwnerWhichTakesNoInputMeanwhile)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    HWND owner = framedWindow(u"XMessageBoxOwner", u"Owner", 200, 200);
    ShowWindow(owner, SW_SHOWNORMAL);
    auto ownerX = winapi::detail::xWindowOf(owner);
    ASSERT_NE(ownerX, 0ul);
    std::string transientFor;
    std::string state;
    std::string ownerChildren;
    XPerson person([&](auto& session) {
        auto box = waitForTitle(session, "Owned box");
        transientFor = session.xprop({"-id", box, "WM_TRANSIENT_FOR"}).value_or("");
        state = session.xprop({"-id", box, "_NET_WM_STATE"}).value_or("");
        ownerChildren = session.run("xwininfo", {"-children", "-id", std::to_string(ownerX)}).value_or("");
        pressKeys(session, box, "Return");
    });
    EXPECT_EQ(MessageBoxW(owner, u"Owned", u"Owned box", MB_ICONWARNING), IDOK);
    person.join();
    EXPECT_NE(transientFor.find(fmt::format("0x{:x}", ownerX)), std::string::npos) << transientFor;
    EXPECT_NE(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;
    EXPECT_NE(ownerChildren.find("1 child"), std::string::npos) << ownerChildren;
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

// With another program's window in front and its keys, a dialog and a message box that no click
// or key of the person's asked for (the program's own timing) leave the keyboard there and ask for
// attention instead, also under a window manager that gives a dialog of a window in the background
// the keyboard by itself (xfwm4 does).
class XDialogUnaskedTest : public ::testing::TestWithParam<vx7::testing::XSession::WindowManager> {};

TEST_P(XDialogUnaskedTest, ADialogNobodyAskedForLeavesTheKeyboardWithTheProgramInFront)
{
    REQUIRE_X_SESSION(GetParam());
    ASSERT_TRUE(winapi::detail::gtkReady());
    auto* session = xSession();
    HWND owner = framedWindow(u"XUnaskedOwner", u"Unasked owner", 100, 100);
    ShowWindow(owner, SW_SHOWNORMAL);
    // The window manager's handing of the keyboard to one of the windows is over, and this
    // program has answered it (openbox asks the owner to take the keyboard itself), before the
    // other program takes it: so that no late answer takes it back from there.
    // The keyboard can be there before the request to take it reaches this program, so what the
    // window manager has sent up to then is answered before the keyboard counts as settled.
    std::string otherWindow;
    auto keyboardSettled = [&](bool ownerOnly) {
        auto settled = [&] {
            auto keyboard = vx7::testing::keyboardWindow(*session);
            auto ownerX = winapi::detail::xWindowOf(owner);
            return (ownerX && keyboard == std::to_string(ownerX)) || (!ownerOnly && keyboard == otherWindow);
        };
        if (!winapi::testing::pumpUntil(settled) || !session->syncWithWindowManager()) {
            return false;
        }
        winapi::testing::pumpPending();
        return winapi::testing::pumpUntil(settled);
    };
    ASSERT_TRUE(keyboardSettled(true));
    vx7::testing::ChildProcess other(X_SELECTION_OWNER, {"nothing"}, session->environment());
    otherWindow = waitForTitle(*session, "Selection owner nothing");
    ASSERT_TRUE(vx7::testing::clickIntoWindow(*session, otherWindow));
    ASSERT_TRUE(other.waitForLine("ready"));
    struct Keyboard {
        bool asksForAttention = false;
        std::string active;
        std::string keyboard;
        std::optional<std::string> typed;
    };
    // Once the window is on the screen and the window manager has done what it was asked, a key
    // typed goes to the other program; then the window is answered on itself.
    auto typeBesides = [&](vx7::testing::XSession& session, const std::string& title, Keyboard& seen) {
        auto window = waitForTitle(session, title);
        seen.asksForAttention = vx7::testing::pollUntil([&] { return vx7::testing::asksForAttention(session, window); });
        session.syncWithWindowManager();
        seen.active = vx7::testing::activeWindow(session);
        seen.keyboard = vx7::testing::keyboardWindow(session);
        session.xdotool({"key", "x"});
        seen.typed = other.readLine();
        pressKeys(session, window, "Return");
    };
    Keyboard dialog;
    {
        XPerson person([&](auto& session) { typeBesides(session, "Question on the desktop", dialog); });
        Seen record;
        EXPECT_EQ(showQuestion(record, owner), IDOK);
    }
    // Once the dialog is gone and the window manager has handled that, the keyboard goes back to
    // its owner (openbox) or to the program in front before (icewm).
    ASSERT_TRUE(session->syncWithWindowManager());
    ASSERT_TRUE(keyboardSettled(false));
    ASSERT_TRUE(vx7::testing::clickIntoWindow(*session, otherWindow));
    Keyboard box;
    {
        XPerson person([&](auto& session) { typeBesides(session, "Unasked box", box); });
        EXPECT_EQ(MessageBoxW(owner, u"Nobody asked", u"Unasked box", MB_ICONINFORMATION), IDOK);
    }
    for (const auto* seen : {&dialog, &box}) {
        EXPECT_TRUE(seen->asksForAttention);
        EXPECT_EQ(seen->active, otherWindow);
        EXPECT_EQ(seen->keyboard, otherWindow);
        EXPECT_EQ(seen->typed.value_or("").substr(0, 6), "text: ");
    }
    DestroyWindow(owner);
}

// A program window shown while the person works in another program they turned to after this
// program started comes without the keyboard and asks for attention; the person's click gives it
// the keyboard, and it asks no more.
TEST_P(XDialogUnaskedTest, AWindowShownWhileThePersonWorksInAnotherProgramLeavesItTheKeyboard)
{
    REQUIRE_X_SESSION(GetParam());
    ASSERT_TRUE(winapi::detail::gtkReady());
    auto* session = xSession();
    // The program is on the display before the person turns to the other one.
    HWND hidden = makeTestWindow(u"XUnaskedHidden", DefWindowProcW);
    ASSERT_TRUE(hidden);
    vx7::testing::ChildProcess other(X_SELECTION_OWNER, {"nothing"}, session->environment());
    auto otherWindow = waitForTitle(*session, "Selection owner nothing");
    ASSERT_TRUE(vx7::testing::clickIntoWindow(*session, otherWindow));
    ASSERT_TRUE(other.waitForLine("ready"));

    HWND window = framedWindow(u"XUnaskedWindow", u"Unasked window", 100, 100);
    // The program shows it active, as it shows its main window at its start.
    ShowWindow(window, SW_SHOWNORMAL);
    auto xWindow = std::to_string(winapi::detail::xWindowOf(window));
    EXPECT_TRUE(pumpUntil([&] { return vx7::testing::asksForAttention(*session, xWindow); }));
    // Not the foreground window, as the program learns.
    EXPECT_TRUE(pumpUntil([&] { return GetForegroundWindow() != window; }));
    EXPECT_EQ(vx7::testing::activeWindow(*session), otherWindow);
    EXPECT_EQ(vx7::testing::keyboardWindow(*session), otherWindow);
    session->xdotool({"key", "x"});
    EXPECT_EQ(other.readLine().value_or("").substr(0, 6), "text: ");

    bool clicked = false;
    XPerson person([&](auto& display) { clicked = vx7::testing::clickIntoWindow(display, xWindow); });
    EXPECT_TRUE(pumpUntil([&] { return vx7::testing::keyboardWindow(*session) == xWindow; }));
    EXPECT_TRUE(pumpUntil([&] { return !vx7::testing::asksForAttention(*session, xWindow); }));
    EXPECT_TRUE(pumpUntil([&] { return GetForegroundWindow() == window; }));
    person.join();
    EXPECT_TRUE(clicked);
    DestroyWindow(window);
    DestroyWindow(hidden);
}

// A busy program answers the window manager's offer of the keyboard late, after the person has
// already clicked into another program: the keyboard stays there. The other program is one that
// records when the person last used it (GTK's), then one that records nothing (xterm). A second
// click into the window itself still brings the keyboard to it.
TEST_P(XDialogUnaskedTest, AnOfferOfTheKeyboardAnsweredAfterTheNextClickElsewhereLeavesItThere)
{
    REQUIRE_X_SESSION(GetParam());
    ASSERT_TRUE(winapi::detail::gtkReady());
    auto* session = xSession();
    HWND window = framedWindow(u"XLateAnswer", u"Late answer", 100, 100);
    ShowWindow(window, SW_SHOWNORMAL);
    auto xWindow = std::to_string(winapi::detail::xWindowOf(window));
    ASSERT_TRUE(pumpUntil([&] { return vx7::testing::keyboardWindow(*session) == xWindow; }));
    // Whether the other program's window keeps the keyboard once this program has answered.
    auto keepsKeyboard = [&](const std::string& otherWindow) {
        EXPECT_TRUE(vx7::testing::clickIntoWindow(*session, otherWindow));
        // All this program was sent so far is answered, and the other program has the keyboard.
        EXPECT_TRUE(session->syncWithWindowManager());
        pumpPending();
        EXPECT_TRUE(pumpUntil([&] { return vx7::testing::keyboardWindow(*session) == otherWindow; }));

        // The person clicks into the window while this program does not read its messages, then
        // back into the other program.
        clickWindow(*session, xWindow, 1);
        EXPECT_TRUE(session->syncWithWindowManager());
        clickWindow(*session, otherWindow, 1);
        EXPECT_TRUE(vx7::testing::pollUntil([&] { return vx7::testing::keyboardWindow(*session) == otherWindow; }));
        EXPECT_TRUE(session->syncWithWindowManager());
        pumpPending();
        // What this program asked of the server has been done.
        XSync(winapi::detail::xDisplay(), False);
        return vx7::testing::keyboardWindow(*session) == otherWindow;
    };

    vx7::testing::ChildProcess other(X_SELECTION_OWNER, {"nothing"}, session->environment());
    auto otherWindow = waitForTitle(*session, "Selection owner nothing");
    EXPECT_TRUE(keepsKeyboard(otherWindow)) << "a program that records its use";
    ASSERT_TRUE(other.waitForLine("ready"));
    session->xdotool({"key", "x"});
    EXPECT_EQ(other.readLine().value_or("").substr(0, 6), "text: ");

    auto xterm = vx7::testing::findOnPath("xterm");
    if (!xterm) {
        GTEST_SKIP() << "xterm is not installed (scripts/install-deps.sh desktop)";
    }
    vx7::testing::TempDir folder("vx7-late-answer");
    auto typed = folder.path() / "typed";
    vx7::testing::ChildProcess terminal(*xterm, {"-title", "Terminal", "-e", "sh", "-c", "exec head -n 1 > \"$1\"", "sh", typed.string()},
                                        session->environment());
    auto terminalWindow = waitForTitle(*session, "Terminal");
    EXPECT_TRUE(keepsKeyboard(terminalWindow)) << "a terminal, which records nothing";
    session->xdotool({"key", "x", "Return"});
    EXPECT_TRUE(vx7::testing::pollUntil([&] { return vx7::testing::readFileText(typed) == "x\n"; }));

    // Two clicks into the window while this program does not read its messages: a press after
    // the offer, into this program's own window, which takes the keyboard.
    clickWindow(*session, xWindow, 1);
    EXPECT_TRUE(session->syncWithWindowManager());
    clickWindow(*session, xWindow, 1);
    EXPECT_TRUE(session->syncWithWindowManager());
    EXPECT_TRUE(pumpUntil([&] { return vx7::testing::keyboardWindow(*session) == xWindow; }));
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Managers, XDialogUnaskedTest,
                         ::testing::Values(vx7::testing::XSession::WindowManager::openbox,
                                           vx7::testing::XSession::WindowManager::icewm,
                                           vx7::testing::XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(vx7::testing::XSession::name(info.param)); });

} // namespace

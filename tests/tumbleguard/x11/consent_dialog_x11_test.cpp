// A crash under the crash hook on a virtual display: the real reporter shows its consent dialog,
// drawn by GTK, and Enter (Ja) sends the dump to the loopback server, once the dialog has been in
// view for a moment. Nobody asked for the dialog: it comes without the keyboard, under each
// window manager of the tests.
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"
#include "tests/support/x_typing_person.h"
#include "tests/tumbleguard/raw_http_server.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vx7::testing;

// Longer than the moment the question must have been in view before it takes an answer.
constexpr auto pastTheMoment = 1500ms;

// The crashing program as vx7 with the real reporter beside it, and the server the reports go to.
class CrashBeside {
public:
    explicit CrashBeside(XSession& session) : session_(session)
    {
        fs::create_directories(app_);
        fs::copy_file(CRASHING_PROGRAM, app_ / "vx7.exe");
        fs::copy_file(TUMBLEGUARD, app_ / "tumbleguard.exe");
    }

    void crash()
    {
        auto environment = session_.environment();
        environment["VX7_WINAPI_ROOT"] = (folder_.path() / "root").string();
        environment["VX7_WINAPI_HOST_MAP"] = "https://crash.valmerik.com=" + server_.origin();
        crashing_ = std::make_unique<ChildProcess>(app_ / "vx7.exe", std::vector<std::string>{"segv"}, environment);
    }

    std::vector<RawRequest> requests() const { return server_.requests(); }
    bool sent(std::chrono::milliseconds within) const
    {
        return pollUntil([&] { return !server_.requests().empty(); }, within);
    }
    // Presses Enter as a person does who sees it answer nothing yet (a loaded machine may draw the
    // dialog late, and its moment starts then): again now and then, until the report is sent.
    bool sentByEnter(const std::function<void()>& pressEnter) const
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        do {
            pressEnter();
        } while (!sent(2s) && std::chrono::steady_clock::now() < deadline);
        return !requests().empty();
    }
    ChildProcess& crashing() { return *crashing_; }

private:
    XSession& session_;
    TempDir folder_;
    fs::path app_ = folder_.path() / "app";
    RawHttpServer server_{[](const RawRequest&) { return RawAnswer{}; }};
    std::unique_ptr<ChildProcess> crashing_;
};

TEST(ConsentDialogOnTheDesktop, ACrashAsksOnTheScreenAndJaSendsTheDump)
{
    if (auto missing = XSession::missingPrograms()) {
        GTEST_SKIP() << *missing;
    }
    XSession session(XSession::Options{.width = 1280, .height = 800});
    CrashBeside crash(session);
    crash.crash();

    auto dialog = waitForWindow(session, "^Tavimoro 5$");
    ASSERT_FALSE(dialog.empty());
    screenshot(session, fs::path(VX7_X11_OUTPUT) / "consent_dialog.png");
    // The program's icon for the window manager's title bar and window list.
    EXPECT_NE(session.xprop({"-id", dialog, "_NET_WM_ICON"}).value_or("").find("Icon ("), std::string::npos);
    auto asking = windowBox(session, dialog);
    // Once the question has been in view for a moment, Ja is the default button.
    EXPECT_FALSE(crash.sent(pastTheMoment));
    ASSERT_TRUE(crash.sentByEnter([&] { pressKeys(session, dialog, "Return"); }));
    auto requests = crash.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /api/vx7/minidump HTTP/1.1");
    EXPECT_NE(requests[0].body.find("MDMP"), std::string::npos);

    // The thanks, with OK only: its mnemonic ends the dialog, and the crashed program with it.
    // The dialog fits its text: the thanks take a line fewer than the question.
    session.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tavimoro 5$"});
    EXPECT_TRUE(pollUntil([&] { return windowBox(session, dialog).height < asking.height; }))
        << windowBox(session, dialog).height << " of " << asking.height;
    screenshot(session, fs::path(VX7_X11_OUTPUT) / "consent_dialog_sent.png");
    pressKeys(session, dialog, "alt+o");
    auto status = crash.crashing().wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
}

class ConsentDialogUnderEachManager : public ::testing::TestWithParam<XSession::WindowManager> {};

// Someone types into another program when vx7 crashes: every key reaches that program, the dialog
// comes without the keyboard and asks for attention, and nothing is sent. Later the person turns
// to the dialog, and Enter sends.
TEST_P(ConsentDialogUnderEachManager, ACrashWhileSomeoneTypesElsewhereTakesNoKeyAndSendsNothing)
{
    if (auto missing = XSession::missingPrograms(GetParam())) {
        GTEST_SKIP() << *missing;
    }
    XSession session(XSession::Options{.windowManager = GetParam()});
    CrashBeside crash(session);
    TypingPerson person(session, X_SELECTION_OWNER);
    ASSERT_TRUE(person.ready());
    ASSERT_TRUE(person.start());
    crash.crash();
    auto dialog = waitForWindow(session, "^Tavimoro 5$");
    ASSERT_FALSE(dialog.empty());
    // Its map handled by the window manager, with whatever it decided about the keyboard.
    EXPECT_TRUE(pollUntil([&] { return asksForAttention(session, dialog); }));
    auto typed = person.stopAfter(30);
    EXPECT_TRUE(typed.allArrived) << typed.keys;
    EXPECT_EQ(activeWindow(session), person.window());
    EXPECT_EQ(keyboardWindow(session), person.window());
    // Above the other windows, to be seen.
    auto stacking = session.xprop({"-root", "_NET_CLIENT_LIST_STACKING"}).value_or("");
    auto hex = [](const std::string& window) {
        std::ostringstream text;
        text << "0x" << std::hex << std::stoul(window);
        return text.str();
    };
    EXPECT_GT(stacking.find(hex(dialog)), stacking.find(hex(person.window()))) << stacking;
    EXPECT_TRUE(crash.requests().empty());

    // The person's click gives the dialog the keyboard; it asks for attention no more.
    ASSERT_TRUE(clickIntoWindow(session, dialog));
    EXPECT_TRUE(pollUntil([&] { return !asksForAttention(session, dialog); }));
    EXPECT_FALSE(crash.sent(pastTheMoment));
    ASSERT_TRUE(crash.sentByEnter([&] { session.xdotool({"key", "Return"}); }));
    EXPECT_NE(crash.requests()[0].body.find("MDMP"), std::string::npos);
    pressKeys(session, dialog, "alt+o");
    EXPECT_TRUE(crash.crashing().wait(30s));
}

// The person's own keys and clicks on the display, as fast as they come: through XTEST on a
// connection of the test's own.
class FastHands {
public:
    explicit FastHands(XSession& session) : display_(XOpenDisplay(session.display().c_str())) {}
    ~FastHands()
    {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    FastHands(const FastHands&) = delete;
    FastHands& operator=(const FastHands&) = delete;

    Display* display() const { return display_; }

    // The first top-level window titled so to be mapped after the call's start, once it is
    // mapped; 0 at the deadline. `begin` runs once the watch has begun.
    ::Window whenMapped(const char* title, const std::function<void()>& begin)
    {
        ::Window root = DefaultRootWindow(display_);
        XSelectInput(display_, root, SubstructureNotifyMask);
        XSync(display_, False);
        begin();
        auto titled = [&](::Window window) {
            char* name = nullptr;
            bool same = XFetchName(display_, window, &name) && name && std::string(name) == title;
            XFree(name);
            return same;
        };
        std::vector<::Window> created;
        auto deadline = std::chrono::steady_clock::now() + 30s;
        // Windows gone meanwhile answer with errors, which must not end the test.
        auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ::Window found = 0;
        while (!found && remainingMilliseconds(deadline) > 0) {
            while (!found && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                    XSelectInput(display_, event.xcreatewindow.window, StructureNotifyMask);
                    created.push_back(event.xcreatewindow.window);
                    // Mapped already before the watch on it began.
                    XWindowAttributes attributes{};
                    if (XGetWindowAttributes(display_, event.xcreatewindow.window, &attributes)
                        && attributes.map_state != IsUnmapped && titled(event.xcreatewindow.window)) {
                        found = event.xcreatewindow.window;
                    }
                } else if (event.type == MapNotify && std::ranges::count(created, event.xmap.window)
                           && titled(event.xmap.window)) {
                    found = event.xmap.window;
                }
            }
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            if (!found) {
                poll(&connection, 1, std::min(remainingMilliseconds(deadline), 100));
            }
        }
        XSelectInput(display_, root, NoEventMask);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return found;
    }

    // Moves the pointer to the point of the window (its client area's pixels).
    void point(::Window window, int x, int y)
    {
        int rootX = 0;
        int rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XSync(display_, False);
    }

    // Clicks where the pointer is.
    void click()
    {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    void key(KeySym keysym)
    {
        KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }

    // Whether the window or one inside it has the keyboard.
    bool hasKeyboard(::Window window)
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        for (::Window at = focus; at && at != DefaultRootWindow(display_);) {
            if (at == window) {
                return true;
            }
            ::Window root = 0;
            ::Window parent = 0;
            ::Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, at, &root, &parent, &children, &count)) {
                return false;
            }
            XFree(children);
            at = parent;
        }
        return false;
    }

    // Whether the window takes the keyboard when given it (WM_HINTS).
    bool takesInput(::Window window)
    {
        XWMHints* hints = XGetWMHints(display_, window);
        bool input = hints && (hints->flags & InputHint) && hints->input;
        if (hints) {
            XFree(hints);
        }
        return input;
    }

private:
    Display* display_;
};

// A click on Ja, and Enter and space once the click gave the dialog the keyboard, all as it
// appears, answer nothing; after the moment Enter sends.
TEST_P(ConsentDialogUnderEachManager, KeysAndClicksAsTheQuestionAppearsAnswerNothing)
{
    if (auto missing = XSession::missingPrograms(GetParam())) {
        GTEST_SKIP() << *missing;
    }
    XSession session(XSession::Options{.windowManager = GetParam()});
    CrashBeside crash(session);
    FastHands hands(session);
    ASSERT_TRUE(hands.display());
    ::Window dialog = hands.whenMapped("Tavimoro 5", [&] { crash.crash(); });
    ASSERT_TRUE(dialog);
    XWindowAttributes size{};
    XGetWindowAttributes(hands.display(), dialog, &size);
    // The pointer goes to Ja, which lies at three fifths of the width, its middle 27 pixels above
    // the bottom at this width; as soon as the window manager has handled the dialog's map, a
    // click reaches it and gives it the keyboard.
    hands.point(dialog, size.width * 3 / 5, size.height - size.width * 27 / 468);
    ASSERT_TRUE(pollUntil([&] { return hands.takesInput(dialog); }, 10s));
    hands.click();
    ASSERT_TRUE(pollUntil([&] { return hands.hasKeyboard(dialog); }, 10s));
    hands.key(XK_Return);
    hands.key(XK_space);
    EXPECT_FALSE(crash.sent(pastTheMoment));
    ASSERT_TRUE(crash.sentByEnter([&] { hands.key(XK_Return); }));
    EXPECT_NE(crash.requests()[0].body.find("MDMP"), std::string::npos);
    pressKeys(session, std::to_string(dialog), "alt+o");
    EXPECT_TRUE(crash.crashing().wait(30s));
}

INSTANTIATE_TEST_SUITE_P(Managers, ConsentDialogUnderEachManager,
                         ::testing::Values(XSession::WindowManager::openbox, XSession::WindowManager::icewm,
                                           XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(XSession::name(info.param)); });

} // namespace

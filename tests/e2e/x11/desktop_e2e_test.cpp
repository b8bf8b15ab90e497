// The real vx7.exe with Chromium on a virtual X display with a real window manager (two monitors
// side by side, the right one primary): the main window is an X window with the page inside, and
// the window manager's and the page's changes reach the screen. The tests share one display and
// as few program starts as the checks allow, and run in order.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_scanner.h"
#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace vx7::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* origin = "http://vx7app";
constexpr const char* mainWindowClass = "WindowsFrontend";

struct Geometry {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The first number that follows "<label>:" and blanks in xwininfo's answer; -1 without one.
long labelledNumber(std::string_view info, const std::string& label)
{
    auto key = label + ":";
    for (auto at = info.find(key); at != std::string_view::npos; at = info.find(key, at + 1)) {
        TextScanner number(info.substr(at + key.size()));
        if (!number.takeWhile(isSpace)) {
            continue;
        }
        auto start = number.taken();
        number.take("-");
        if (number.takeWhile(isDigit)) {
            return std::stol(std::string(number.takenSince(start)));
        }
    }
    return -1;
}

// The top of the frame in xprop's "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"; -1
// without one.
long frameTop(std::string_view extents)
{
    for (auto at = extents.find("= "); at != std::string_view::npos; at = extents.find("= ", at + 1)) {
        TextScanner sides(extents.substr(at + 2));
        std::string_view top;
        if (sides.takeWhile(isDigit) && sides.take(", ") && sides.takeWhile(isDigit) && sides.take(", ")
            && sides.takeWhile(isDigit, &top) && sides.take(",")) {
            return std::stol(std::string(top));
        }
    }
    return -1;
}

// The numbers of xprop's answer "NAME(TYPE) = 1, 2, 3", in order; empty without any.
std::vector<long> numbersOf(std::string_view property)
{
    std::vector<long> found;
    auto at = property.find("= ");
    if (at == std::string_view::npos) {
        return found;
    }
    TextScanner values(property.substr(at + 2));
    std::string_view number;
    while (values.takeWhile(isDigit, &number)) {
        found.push_back(std::stol(std::string(number)));
        if (!values.take(", ")) {
            break;
        }
    }
    return found;
}

// Whether xprop's answer holds a quoted text of at least one character on one line.
bool hasQuotedText(std::string_view property)
{
    for (auto at = property.find("= \""); at != std::string_view::npos; at = property.find("= \"", at + 1)) {
        auto text = property.substr(at + 3);
        if (text.substr(0, text.find_first_of("\r\n")).find('"', 1) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}


// The display and the program of one suite: under the tests' window manager (openbox unless
// chosen otherwise), or under another one for what it can break.
enum class Manager { chosen, icewm, xfwm4 };

template <Manager manager>
class DesktopE2E : public ::testing::Test {
protected:
    static XSession::WindowManager windowManager()
    {
        switch (manager) {
        case Manager::icewm:
            return XSession::WindowManager::icewm;
        case Manager::xfwm4:
            return XSession::WindowManager::xfwm4;
        case Manager::chosen:
            break;
        }
        return XSession::defaultWindowManager();
    }
    static void SetUpTestSuite()
    {
        if (auto missing = XSession::missingPrograms(windowManager())) {
            skipReason = new std::string(*missing);
            return;
        }
        session = new XSession(XSession::Options{
            .width = 2560, .height = 800, .twoMonitors = true, .windowManager = windowManager()});
        root = new TempDir("vx7-e2e-x11");
        service = new FakeService;
    }
    static void TearDownTestSuite()
    {
        stopProgram();
        delete service;
        delete root;
        delete session;
        session = nullptr;
    }
    void SetUp() override
    {
        if (skipReason) {
            GTEST_SKIP() << *skipReason;
        }
        ASSERT_NE(session, nullptr);
    }

    static void startProgram()
    {
        std::filesystem::remove(profile() / "DevToolsActivePort");
        auto environment = session->environment();
        environment["VX7_WINAPI_ROOT"] = root->path().string();
        environment["VX7_WINAPI_HOST_MAP"] = "https://www.valmerik.com=" + service->origin();
        program = new ChildProcess(VX7_E2E_X11_PROGRAM, {}, environment);
        page = new PageDriver(profile(), origin);
        if (!page->waitFor("document.title.startsWith('Tavimoro 5 – ')", 60s)) {
            throw std::runtime_error("the application did not start");
        }
    }
    static void stopProgram()
    {
        delete page;
        page = nullptr;
        if (program) {
            program->kill(SIGTERM);
            program->wait(30s);
            delete program;
            program = nullptr;
        }
    }
    static std::filesystem::path profile() { return root->path() / "user/data/Valmerik.com/vx7/webview2"; }

    // The id of the first window of the class that xdotool finds, or empty.
    static std::string windowOfClass(const std::string& windowClass, bool visible = true)
    {
        std::vector<std::string> arguments{"search"};
        if (visible) {
            arguments.push_back("--onlyvisible");
        }
        arguments.insert(arguments.end(), {"--class", windowClass});
        auto found = session->xdotool(arguments).value_or("");
        return found.substr(0, found.find('\n'));
    }
    static std::string mainWindow()
    {
        std::string id;
        pollUntil([&] { return !(id = windowOfClass(mainWindowClass)).empty(); });
        return id;
    }
    // The browser's window inside the main window (the browser has more windows of its class),
    // or empty.
    static std::string pageWindowIn(const std::string& window)
    {
        auto children = session->run("xwininfo", {"-children", "-id", window}).value_or("");
        std::istringstream found(session->xdotool({"search", "--class", "vx7-page-"}).value_or(""));
        std::string id;
        while (std::getline(found, id)) {
            if (!id.empty() && children.find(fmt::format("0x{:x} ", std::stoul(id))) != std::string::npos) {
                return id;
            }
        }
        return {};
    }

    // Where the window's own area lies on the screen, by xwininfo.
    static Geometry geometry(const std::string& window)
    {
        auto info = session->run("xwininfo", {"-id", window}).value_or("");
        return Geometry{labelledNumber(info, "Absolute upper-left X"), labelledNumber(info, "Absolute upper-left Y"),
                        labelledNumber(info, "Width"), labelledNumber(info, "Height")};
    }

    static std::string property(const std::string& window, const std::string& name)
    {
        return session->xprop({"-id", window, name}).value_or("");
    }

    static void setSetting(const std::string& key, const std::string& value)
    {
        page->evaluate(fmt::format("fetch('/set-setting?key={}&value={}').then(r => r.json())", key, value));
    }

    // The window manager's close button: WM_DELETE_WINDOW to the window; the program's exit code
    // once it ended (-1 when it did not end or was killed).
    static int closeByWindowManager(const std::string& window)
    {
        delete page;
        page = nullptr;
        vx7::testing::closeByWindowManager(*session, window);
        auto status = program->wait(30s);
        if (!status) {
            return -1;
        }
        delete program;
        program = nullptr;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    static std::filesystem::path outputFolder() { return VX7_E2E_OUTPUT; }

    // Clicks the middle of the page's element, scrolled into view, where the screen shows it in
    // the main window.
    static void clickInPage(const std::string& window, const std::string& selector)
    {
        auto centre = page->evaluate(fmt::format("(e => {{ e.scrollIntoView({{block: 'center'}}); const r = e.getBoundingClientRect();"
                                                 " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; }})"
                                                 "(document.querySelector({}))",
                                                 nlohmann::json(selector).dump()));
        auto place = geometry(window);
        session->xdotool({"mousemove", std::to_string(place.x + centre[0].get<long>()),
                          std::to_string(place.y + centre[1].get<long>()), "click", "1"});
    }
    static bool isActive(const std::string& window) { return activeWindow(*session) == window; }

    // On Help with text typed into the form, going to a terminal and back (the window manager's
    // activation as a taskbar asks for it, Alt+Tab both ways) and a click on the title bar leave
    // the view and the text; the show hot key then shows the search view ready to type in.
    static void checkThePageKeepsItsPlace(const std::string& window)
    {
        page->evaluate("document.querySelector('#search-input').value = 'hus'; true");
        session->xdotool({"windowactivate", "--sync", window});
        ASSERT_TRUE(pollUntil([&] { return isActive(window); }));
        ASSERT_TRUE(page->waitFor(std::string("document.hasFocus() && ") + framesDrawn));
        clickInPage(window, "[data-view=help]");
        ASSERT_TRUE(page->waitFor("document.querySelector('[data-view=help]').getAttribute('aria-current') === 'page'"));
        clickInPage(window, "textarea[name=message]");
        ASSERT_TRUE(page->waitFor("document.activeElement?.name === 'message'"));
        session->xdotool({"type", "halvt"});
        const std::string kept = "document.querySelector('[data-view=help]').getAttribute('aria-current') === 'page'"
                                 " && document.querySelector('textarea[name=message]').value === 'halvt'";
        ASSERT_TRUE(page->waitFor(kept)) << page->evaluate("document.querySelector('textarea[name=message]').value");
        // Back in the window, what the page does with the focus is done within a few frames.
        auto stays = [&](const char* how) {
            EXPECT_TRUE(page->waitFor(std::string("document.hasFocus() && ") + framesDrawn)) << how;
            EXPECT_TRUE(page->evaluate(kept).get<bool>()) << how;
        };

        auto xterm = findOnPath("xterm");
        ASSERT_TRUE(xterm) << "xterm is not installed (scripts/install-deps.sh desktop)";
        ChildProcess terminal(*xterm, {"-title", "Terminal", "-e", "sleep", "600"},
                              session->environment());
        auto terminalWindow = waitForWindow(*session, "^Terminal$");
        ASSERT_FALSE(terminalWindow.empty());
        session->xdotool({"windowactivate", "--sync", terminalWindow});
        ASSERT_TRUE(pollUntil([&] { return isActive(terminalWindow); }));
        session->xdotool({"windowactivate", "--sync", window});
        ASSERT_TRUE(pollUntil([&] { return isActive(window); }));
        stays("activated");
        session->xdotool({"key", "alt+Tab"});
        ASSERT_TRUE(pollUntil([&] { return isActive(terminalWindow); })) << activeWindow(*session);
        session->xdotool({"key", "alt+Tab"});
        ASSERT_TRUE(pollUntil([&] { return isActive(window); })) << activeWindow(*session);
        stays("Alt+Tab");

        session->xdotool({"windowactivate", "--sync", terminalWindow});
        ASSERT_TRUE(pollUntil([&] { return isActive(terminalWindow); }));
        auto extents = property(window, "_NET_FRAME_EXTENTS");
        auto top = frameTop(extents);
        ASSERT_GE(top, 0) << extents;
        auto place = geometry(window);
        session->xdotool({"mousemove", std::to_string(place.x + place.width / 2),
                          std::to_string(place.y - top / 2), "click", "1"});
        ASSERT_TRUE(pollUntil([&] { return isActive(window); })) << activeWindow(*session);
        stays("title bar");

        session->xdotool({"windowactivate", "--sync", terminalWindow});
        ASSERT_TRUE(pollUntil([&] { return isActive(terminalWindow); }));
        session->xdotool({"key", "ctrl+alt+s"});
        ASSERT_TRUE(pollUntil([&] { return isActive(window); })) << activeWindow(*session);
        EXPECT_TRUE(page->waitFor(searchFieldReady)) << page->evaluate("document.activeElement?.id");
        session->xdotool({"type", "bil"});
        EXPECT_TRUE(page->waitFor("document.querySelector('#search-input').value === 'bil'"))
            << page->evaluate("document.querySelector('#search-input').value");
    }

    static inline XSession* session = nullptr;
    static inline TempDir* root = nullptr;
    static inline FakeService* service = nullptr;
    static inline ChildProcess* program = nullptr;
    static inline PageDriver* page = nullptr;
    static inline std::string* skipReason = nullptr;
};

using DesktopE2ETest = DesktopE2E<Manager::chosen>;
using SecondWindowManagerE2ETest = DesktopE2E<Manager::icewm>;
using ThirdWindowManagerE2ETest = DesktopE2E<Manager::xfwm4>;

TEST_F(DesktopE2ETest, TheMainWindowShowsItsTitleAndIconWithThePageFillingIt)
{
    ASSERT_NO_THROW(startProgram());
    auto window = mainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(hasQuotedText(property(window, "_NET_WM_NAME"))) << property(window, "_NET_WM_NAME");
    EXPECT_NE(property(window, "_NET_WM_ICON").find("Icon ("), std::string::npos);
    // The browser's window is a child of the main window and covers its area.
    std::string pageWindow;
    ASSERT_TRUE(pollUntil([&] { return !(pageWindow = pageWindowIn(window)).empty(); }))
        << session->run("xwininfo", {"-tree", "-root"}).value_or("");
    EXPECT_TRUE(pollUntil([&] { return geometry(pageWindow) == geometry(window); }))
        << geometry(pageWindow) << " in " << geometry(window);
}

TEST_F(DesktopE2ETest, ReturningToTheWindowKeepsThePageAndTheShowHotKeyShowsTheSearch)
{
    ASSERT_NE(page, nullptr);
    checkThePageKeepsItsPlace(mainWindow());
}

TEST_F(DesktopE2ETest, StayOnTopSetsTheAboveState)
{
    ASSERT_NE(page, nullptr);
    auto window = mainWindow();
    setSetting("alwaysOnTop", "true");
    EXPECT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    setSetting("alwaysOnTop", "false");
    EXPECT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
}

// Docked on the right, the window reserves a strip at the right edge of the right monitor (the
// one it is on), stands in it with the page filling it, keeps its width through what the window
// manager does to it, takes the width the person drags it to, moves to the left monitor's left
// edge when docked left, and gives the strip back when undocked.
TEST_F(DesktopE2ETest, DockingRightReservesAStripOnTheRightMonitor)
{
    ASSERT_NE(page, nullptr);
    auto window = mainWindow();
    setSetting("docking", "right");
    std::string strut;
    ASSERT_TRUE(pollUntil([&] {
        strut = property(window, "_NET_WM_STRUT_PARTIAL");
        return strut.find("= 0, ") != std::string::npos && strut.find("= 0, 0,") == std::string::npos;
    })) << strut;
    // The frame's right edge at the screen's right edge; the client area within the strip.
    ASSERT_TRUE(pollUntil([&] {
        auto g = geometry(window);
        return g.x >= 1280 && g.x + g.width <= 2560 && g.x + g.width >= 2560 - 20 && g.height > 600;
    })) << geometry(window);
    auto pageWindow = pageWindowIn(window);
    EXPECT_TRUE(pollUntil([&] { return geometry(pageWindow) == geometry(window); }))
        << geometry(pageWindow) << " in " << geometry(window);
    std::filesystem::create_directories(outputFolder());
    auto picture = (outputFolder() / "docked-x11.png").string();
    EXPECT_TRUE(session->run("import", {"-window", window, picture}, 30s)) << picture;

    // Minimised, maximised or made full screen (and that taken back) by the window manager all the
    // same, it is back in its strip at once, on top, with its strip.
    auto docked = geometry(window);
    for (std::string action : {"minimise", "maximise", "full screen", "full screen taken back"}) {
        if (action == "minimise") {
            session->xdotool({"windowminimize", window});
        } else if (action == "maximise") {
            addWindowState(*session, window, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
        } else if (action == "full screen") {
            addWindowState(*session, window, "_NET_WM_STATE_FULLSCREEN");
        } else {
            removeWindowState(*session, window, "_NET_WM_STATE_FULLSCREEN");
        }
        ASSERT_TRUE(session->syncWithWindowManager());
        EXPECT_TRUE(pollUntil([&] {
            auto state = property(window, "_NET_WM_STATE");
            return property(window, "WM_STATE").find("Normal") != std::string::npos
                   && state.find("MAXIMIZED") == std::string::npos && state.find("FULLSCREEN") == std::string::npos
                   && state.find("_NET_WM_STATE_ABOVE") != std::string::npos && geometry(window) == docked
                   && property(window, "_NET_WM_STRUT_PARTIAL") == strut;
        })) << action << ": " << geometry(window) << " instead of " << docked << ", " << property(window, "_NET_WM_STRUT_PARTIAL")
            << property(window, "_NET_WM_STATE");
    }

    // The person drags the strip's docked edge in (the frame's right border) and its free edge
    // out again (the left border; two presses on one border soon after each other would be a
    // double click), with a mouse and with a pointer placed where it goes (a tablet, a remote
    // desktop): the width follows, and the strip with it; the work area that other programs read
    // is the screen less the strip.
    const auto width = numbersOf(strut).at(1);
    const auto frame = numbersOf(property(window, "_NET_FRAME_EXTENTS"));
    ASSERT_EQ(frame.size(), 4u);
    struct Drag {
        bool left;
        int dx;
        Motion motion;
    };
    for (auto [left, dx, motion] : {Drag{false, -100, Motion::relative}, Drag{true, -100, Motion::absolute},
                                    Drag{false, -60, Motion::absolute}, Drag{true, -60, Motion::relative}}) {
        auto before = geometry(window);
        auto x = left ? before.x - (frame[0] + 1) / 2 : before.x + before.width + frame[1] / 2;
        dragFrom(*session, static_cast<int>(x), static_cast<int>(before.y + before.height / 2), dx, 0, motion);
        auto wanted = before.width + (left ? -dx : dx);
        EXPECT_TRUE(pollUntil([&] {
            auto now = numbersOf(property(window, "_NET_WM_STRUT_PARTIAL"));
            auto work = numbersOf(session->xprop({"-root", "_NET_WORKAREA"}).value_or(""));
            auto g = geometry(window);
            return now.size() == 12 && now[1] == width - docked.width + g.width && g.width == wanted
                   && g.x + g.width == docked.x + docked.width && work.size() >= 4 && work[0] + work[2] == 2560 - now[1];
        })) << (left ? "free" : "docked") << " edge dragged by " << dx << (motion == Motion::absolute ? " (placed)" : "")
            << ": " << geometry(window) << " instead of "
            << wanted << " wide, " << property(window, "_NET_WM_STRUT_PARTIAL")
            << session->xprop({"-root", "_NET_WORKAREA"}).value_or("");
    }

    // Docked left, it goes to the left edge of the left monitor, the outer edge that way (the right
    // monitor's left edge lies between the two), with its width and its strip.
    const auto dockedWidth = geometry(window).width;
    setSetting("docking", "left");
    EXPECT_TRUE(pollUntil([&] {
        auto now = numbersOf(property(window, "_NET_WM_STRUT_PARTIAL"));
        auto work = numbersOf(session->xprop({"-root", "_NET_WORKAREA"}).value_or(""));
        auto g = geometry(window);
        return now.size() == 12 && now[0] > dockedWidth && now[0] < dockedWidth + 20 && now[1] == 0 && g.x > 0
               && g.x < 20 && g.width == dockedWidth && work.size() >= 4 && work[0] == now[0];
    })) << geometry(window) << ", " << property(window, "_NET_WM_STRUT_PARTIAL")
        << session->xprop({"-root", "_NET_WORKAREA"}).value_or("");

    setSetting("docking", "none");
    EXPECT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STRUT_PARTIAL").find("not found") != std::string::npos; }))
        << property(window, "_NET_WM_STRUT_PARTIAL");
}

// Stay on top and against the top of the screen, the window collapses to a strip when another
// window takes the focus: no frame, 3 pixels on the screen, no minimum size; activated, it grows
// back with its frame.
TEST_F(DesktopE2ETest, AStayOnTopWindowAtTheTopCollapsesToAStripAndGrowsBack)
{
    ASSERT_NE(page, nullptr);
    auto window = mainWindow();
    setSetting("alwaysOnTop", "true");
    ASSERT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    // Dragged above the screen, it is kept with its frame against the top.
    ASSERT_TRUE(session->xdotool({"windowmove", window, "1500", "-300"}));
    Geometry expanded;
    ASSERT_TRUE(pollUntil([&] {
        expanded = geometry(window);
        auto top = frameTop(property(window, "_NET_FRAME_EXTENTS"));
        return top >= 0 && expanded.y == top;
    })) << geometry(window) << " " << property(window, "_NET_FRAME_EXTENTS");

    Display* display = session->connection();
    ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 300, 300, 200, 0, 0, 0);
    XMapWindow(display, other);
    XFlush(display);
    ASSERT_TRUE(pollUntil([&] { return session->xdotool({"windowactivate", "--sync", std::to_string(other)}).has_value(); }));
    EXPECT_TRUE(pollUntil([&] {
        auto g = geometry(window);
        return g.y == 0 && g.height == 3 && g.width > expanded.width;
    })) << geometry(window);
    EXPECT_NE(property(window, "_MOTIF_WM_HINTS").find(", 0x0, 0x0, 0x0"), std::string::npos)
        << property(window, "_MOTIF_WM_HINTS");
    EXPECT_NE(property(window, "WM_NORMAL_HINTS").find("minimum size: 1 by 1"), std::string::npos);
    screenshot(*session, outputFolder() / "collapsed-x11.png");

    session->xdotool({"windowactivate", window});
    EXPECT_TRUE(pollUntil([&] { return geometry(window) == expanded; })) << geometry(window) << " instead of " << expanded;
    XDestroyWindow(display, other);
    XFlush(display);
    setSetting("alwaysOnTop", "false");
    EXPECT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
}

// Another window in front; a second start brings the running program's window to the front.
TEST_F(DesktopE2ETest, ASecondStartRaisesTheWindow)
{
    ASSERT_NE(page, nullptr);
    auto window = mainWindow();
    Display* display = session->connection();
    ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 50, 300, 200, 0, 0, 0);
    XMapWindow(display, other);
    XFlush(display);
    auto otherId = std::to_string(other);
    auto active = [&] {
        auto text = session->xprop({"-root", "_NET_ACTIVE_WINDOW"}).value_or("");
        auto hash = text.find("# ");
        return hash == std::string::npos ? 0ul : std::stoul(text.substr(hash + 2), nullptr, 16);
    };
    ASSERT_TRUE(pollUntil([&] {
        session->xdotool({"windowactivate", otherId});
        return active() == other;
    }));
    auto environment = session->environment();
    environment["VX7_WINAPI_ROOT"] = root->path().string();
    ChildProcess second(VX7_E2E_X11_PROGRAM, {}, environment);
    auto status = second.wait(30s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_TRUE(pollUntil([&] { return active() == std::stoul(window); })) << active();
    XDestroyWindow(display, other);
    XFlush(display);
}

// The person moves and sizes the window, closes it with the window manager's close button (the
// program ends with 0), starts it again: the window comes back where it was.
TEST_F(DesktopE2ETest, AMovedAndResizedWindowComesBackInPlace)
{
    ASSERT_NE(page, nullptr);
    auto window = mainWindow();
    ASSERT_TRUE(session->xdotool({"windowmove", window, "1400", "120"}));
    ASSERT_TRUE(session->xdotool({"windowsize", window, "700", "520"}));
    Geometry placed;
    ASSERT_TRUE(pollUntil([&] {
        placed = geometry(window);
        return placed.width == 700 && placed.height == 520;
    })) << geometry(window);
    ASSERT_EQ(closeByWindowManager(window), 0);

    ASSERT_NO_THROW(startProgram());
    auto again = mainWindow();
    EXPECT_TRUE(pollUntil([&] { return geometry(again) == placed; })) << geometry(again) << " instead of " << placed;
}

} // namespace
} // namespace vx7::testing

namespace vx7::testing {
namespace {

// Under a second window manager, with one program start: the window appears with the page filling
// it, the page keeps its place when the person comes back to the window, stay-on-top sets the
// state, and the window manager's close ends the program with 0.
TEST_F(SecondWindowManagerE2ETest, TheWindowShowsThePageStaysOnTopAndClosesByTheWindowManager)
{
    ASSERT_NO_THROW(startProgram());
    auto window = mainWindow();
    ASSERT_FALSE(window.empty());
    std::string pageWindow;
    ASSERT_TRUE(pollUntil([&] { return !(pageWindow = pageWindowIn(window)).empty(); }))
        << session->run("xwininfo", {"-tree", "-root"}).value_or("");
    EXPECT_TRUE(pollUntil([&] { return geometry(pageWindow) == geometry(window); }))
        << geometry(pageWindow) << " in " << geometry(window);
    checkThePageKeepsItsPlace(window);

    setSetting("alwaysOnTop", "true");
    EXPECT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    setSetting("alwaysOnTop", "false");
    EXPECT_TRUE(pollUntil([&] { return property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));

    ASSERT_EQ(closeByWindowManager(window), 0);
}

} // namespace
} // namespace vx7::testing

namespace vx7::testing {
namespace {

// Under xfwm4: the page keeps its place when the person comes back to the window; and, as xfwm4
// finishes a drag without telling the window, a docked window dragged by its title bar stays in
// its strip (the window manager is told it cannot be moved), a move by another program's request
// is undone, and the person's resize sets the width and the strip together.
TEST_F(ThirdWindowManagerE2ETest, ADockedWindowDraggedAwayStaysInItsStrip)
{
    ASSERT_NO_THROW(startProgram());
    auto window = mainWindow();
    checkThePageKeepsItsPlace(window);
    setSetting("docking", "right");
    Geometry docked;
    ASSERT_TRUE(pollUntil([&] {
        docked = geometry(window);
        return property(window, "_NET_WM_STRUT_PARTIAL").find("= 0, ") != std::string::npos
            && docked.x + docked.width <= 2560 && docked.x + docked.width >= 2560 - 20 && docked.height > 600;
    })) << geometry(window) << property(window, "_NET_WM_STRUT_PARTIAL");
    auto extents = property(window, "_NET_FRAME_EXTENTS");
    auto top = frameTop(extents);
    ASSERT_GE(top, 0) << extents;
    dragFrom(*session, static_cast<int>(docked.x + docked.width / 2), static_cast<int>(docked.y - top / 2), -900, 150);
    EXPECT_EQ(geometry(window), docked);
    ASSERT_TRUE(session->xdotool({"windowmove", window, "300", "200"}));
    EXPECT_TRUE(pollUntil([&] { return geometry(window) == docked; })) << geometry(window) << " instead of " << docked;
    // Its free edge dragged out with a pointer placed where it goes, the width and the strip follow.
    auto strut = numbersOf(property(window, "_NET_WM_STRUT_PARTIAL"));
    auto frame = numbersOf(extents);
    ASSERT_TRUE(strut.size() == 12 && frame.size() == 4) << extents;
    dragFrom(*session, static_cast<int>(docked.x - (frame[0] + 1) / 2), static_cast<int>(docked.y + docked.height / 2), -160,
             0, Motion::absolute);
    EXPECT_TRUE(pollUntil([&] {
        auto now = numbersOf(property(window, "_NET_WM_STRUT_PARTIAL"));
        auto g = geometry(window);
        return g.width == docked.width + 160 && now.size() == 12 && now[1] == strut[1] + 160;
    })) << geometry(window) << ", " << property(window, "_NET_WM_STRUT_PARTIAL");
    std::filesystem::create_directories(outputFolder());
    screenshot(*session, outputFolder() / "docked-xfwm4.png");
    EXPECT_EQ(closeByWindowManager(window), 0);
}

} // namespace
} // namespace vx7::testing

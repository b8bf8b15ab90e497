#include "tests/support/x_actions.h"

#include <poll.h>

#include <array>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/support/deadline.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"
#include <X11/extensions/Xfixes.h>

namespace vx7::testing {

namespace {

// The first visible window xdotool finds by the property ("--name", "--class") and pattern.
std::string waitForVisibleWindow(XSession& session, const std::string& property, const std::string& pattern)
{
    // xdotool ends at its first X error: a window that goes away while it looks through them all
    // (the window manager's frame of a window just closed, a tooltip) ends the search, which
    // starts again. A new program's first window takes a loaded machine many seconds: GTK's start,
    // fonts and theme come first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (int left = remainingMilliseconds(deadline)) {
        auto found = session.run("xdotool", {"search", "--sync", "--onlyvisible", property, pattern},
                                 std::chrono::milliseconds(left));
        if (found) {
            return found->substr(0, found->find('\n'));
        }
    }
    return {};
}

// A client message about the window, sent to `target` with the event mask given.
void sendClientMessage(XSession& session, const std::string& window, const char* type, std::array<long, 4> data,
                       ::Window target, long mask)
{
    Display* display = session.connection();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) {
        event.xclient.data.l[i] = data[i];
    }
    XSendEvent(display, target ? target : event.xclient.window, False, mask, &event);
    XFlush(display);
}

// A pager's request to add (1) or remove (0) states.
void changeWindowState(XSession& session, const std::string& window, long action, const char* state, const char* second)
{
    Display* display = session.connection();
    auto atom = [display](const char* name) { return static_cast<long>(XInternAtom(display, name, False)); };
    sendClientMessage(session, window, "_NET_WM_STATE", {action, atom(state), second ? atom(second) : 0, 2},
                      DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
}

} // namespace

std::string waitForWindow(XSession& session, const std::string& titlePattern)
{
    return waitForVisibleWindow(session, "--name", titlePattern);
}

std::string waitForWindowOfClass(XSession& session, const std::string& classPattern)
{
    return waitForVisibleWindow(session, "--class", classPattern);
}

std::string waitForWindowOfProcess(XSession& session, int process)
{
    return waitForVisibleWindow(session, "--pid", std::to_string(process));
}

bool activateWindow(XSession& session, const std::string& window)
{
    return pollUntil([&] {
        session.run("xdotool", {"windowactivate", "--sync", window}, std::chrono::seconds(2));
        return activeWindow(session) == window;
    });
}

bool clickIntoWindow(XSession& session, const std::string& window)
{
    if (!activateWindow(session, window)) {
        return false;
    }
    clickWindow(session, window, 1);
    return pollUntil([&] { return activeWindow(session) == window && keyboardWindow(session) == window; });
}

void pressKeys(XSession& session, const std::string& window, const std::string& keys)
{
    activateWindow(session, window);
    session.xdotool({"key", "--clearmodifiers", keys});
}

WindowBox windowBox(XSession& session, const std::string& window)
{
    // "Absolute upper-left X:  12" and the like.
    std::istringstream lines(session.run("xwininfo", {"-id", window}).value_or(""));
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);) {
        auto colon = line.find(':');
        auto start = line.find_first_not_of(' ');
        if (colon != std::string::npos && start < colon) {
            values[line.substr(start, colon - start)] = std::atoi(line.c_str() + colon + 1);
        }
    }
    return WindowBox{values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]};
}

void clickWindow(XSession& session, const std::string& window, int button)
{
    auto box = windowBox(session, window);
    session.xdotool({"mousemove", std::to_string(box.x + box.width / 2), std::to_string(box.y + box.height / 2)});
    session.xdotool({"click", std::to_string(button)});
}

void closeByWindowManager(XSession& session, const std::string& window)
{
    auto deleteWindow = static_cast<long>(XInternAtom(session.connection(), "WM_DELETE_WINDOW", False));
    sendClientMessage(session, window, "WM_PROTOCOLS", {deleteWindow, CurrentTime, 0, 0}, 0, NoEventMask);
}

void addWindowState(XSession& session, const std::string& window, const char* state, const char* second)
{
    changeWindowState(session, window, 1, state, second);
}

void removeWindowState(XSession& session, const std::string& window, const char* state, const char* second)
{
    changeWindowState(session, window, 0, state, second);
}

void askToMinimise(XSession& session, const std::string& window)
{
    sendClientMessage(session, window, "WM_CHANGE_STATE", {IconicState, 0, 0, 0}, DefaultRootWindow(session.connection()),
                      SubstructureRedirectMask | SubstructureNotifyMask);
}

void askToActivate(XSession& session, const std::string& window)
{
    sendClientMessage(session, window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0}, DefaultRootWindow(session.connection()),
                      SubstructureRedirectMask | SubstructureNotifyMask);
}

bool waitForKeyboardGrab(XSession& session)
{
    Display* display = session.connection();
    return pollUntil([&] {
        int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess) {
            XUngrabKeyboard(display, CurrentTime);
        }
        XSync(display, False);
        return status == AlreadyGrabbed;
    }, std::chrono::seconds(10));
}

void dragFrom(XSession& session, int x, int y, int dx, int dy, Motion motion)
{
    session.xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
    session.syncWithWindowManager();
    // Past the window manager's threshold first, which starts its move, then the rest.
    std::pair<int, int> at{0, 0};
    for (auto to : {std::pair{dx / 10, dy / 10}, std::pair{dx, dy}}) {
        if (motion == Motion::absolute) {
            session.xdotool({"mousemove", "--", std::to_string(x + to.first), std::to_string(y + to.second)});
        } else {
            session.xdotool({"mousemove_relative", "--", std::to_string(to.first - at.first),
                             std::to_string(to.second - at.second)});
        }
        at = to;
        session.syncWithWindowManager();
    }
    session.xdotool({"mouseup", "1"});
    session.syncWithWindowManager();
}

std::string activeWindow(XSession& session)
{
    auto found = session.xdotool({"getactivewindow"}).value_or("");
    return found.substr(0, found.find('\n'));
}

std::string keyboardWindow(XSession& session)
{
    auto found = session.xdotool({"getwindowfocus"}).value_or("");
    return found.substr(0, found.find('\n'));
}

bool asksForAttention(XSession& session, const std::string& window)
{
    Display* display = session.connection();
    ::Window id = std::stoul(window);
    XWMHints* hints = XGetWMHints(display, id);
    bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints) {
        XFree(hints);
    }
    auto states = session.xprop({"-id", window, "_NET_WM_STATE"}).value_or("");
    return urgent && states.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
}

std::vector<long> numbers(XSession& session, unsigned long window, const char* name, long count, const char* type)
{
    Display* display = session.connection();
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False,
                           XInternAtom(display, type, False), &actualType, &format, &items, &after, &data)
            == Success
        && data && format == 32) {
        auto* longs = reinterpret_cast<long*>(data);
        values.assign(longs, longs + items);
    }
    if (data) {
        XFree(data);
    }
    return values;
}

void screenshot(XSession& session, const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    session.run("import", {"-window", "root", file.string()});
}

std::string selectionText(XSession& session, const char* selection)
{
    Display* display = session.connection();
    Atom name = XInternAtom(display, selection, False);
    if (!XGetSelectionOwner(display, name)) {
        return {};
    }
    ::Window asker = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(display, "VX7_TEST_SELECTION", False);
    XConvertSelection(display, name, XInternAtom(display, "UTF8_STRING", False), property, asker, CurrentTime);
    XFlush(display);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (bool answered = false; !answered;) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, asker, SelectionNotify, &event)) {
            answered = true;
            if (event.xselection.property == property) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, asker, property, 0, 65536, True, AnyPropertyType, &type, &format, &items,
                                       &after, &data)
                        == Success
                    && data && format == 8) {
                    text.assign(reinterpret_cast<const char*>(data), items);
                }
                if (data) {
                    XFree(data);
                }
            }
            continue;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        int left = remainingMilliseconds(deadline);
        if (left == 0) {
            break;
        }
        poll(&connection, 1, left);
    }
    XDestroyWindow(display, asker);
    XFlush(display);
    return text;
}

SelectionTakings::SelectionTakings(XSession& session, const char* selection)
    : session_(session), selection_(XInternAtom(session.connection(), selection, False))
{
    Display* display = session_.connection();
    int errors = 0;
    if (XFixesQueryExtension(display, &events_, &errors)) {
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), selection_, XFixesSetSelectionOwnerNotifyMask);
    }
    XSync(display, False);
}

SelectionTakings::~SelectionTakings()
{
    Display* display = session_.connection();
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), selection_, 0);
    XSync(display, False);
    XEvent event;
    while (XCheckTypedEvent(display, events_ + XFixesSelectionNotify, &event)) {
    }
}

int SelectionTakings::count()
{
    Display* display = session_.connection();
    XSync(display, False);
    XEvent event;
    while (XCheckTypedEvent(display, events_ + XFixesSelectionNotify, &event)) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection == selection_ && notice.owner) {
            ++count_;
        }
    }
    return count_;
}

} // namespace vx7::testing

#include "tests/support/x_session.h"

#include "x11_names.h"
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tests/support/deadline.h"
#include "tests/support/x_dummy_server.h"

namespace vx7::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Ends a child politely (an X server removes its socket and lock file on a termination request),
// then for sure.
void endChild(std::unique_ptr<ChildProcess>& child)
{
    if (!child) {
        return;
    }
    child->kill(SIGTERM);
    if (!child->wait(std::chrono::seconds(5))) {
        child->kill(SIGKILL);
        child->wait(std::chrono::seconds(5));
    }
    child.reset();
}

bool rootHas(Display* display, const char* name, Atom wantedType)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1, False,
                                    wantedType, &type, &format, &count, &after, &data);
    bool found = status == Success && type == wantedType && count == 1;
    if (data) {
        XFree(data);
    }
    return found;
}

// The window manager has announced itself and its work area (icewm a moment after itself, with
// its taskbar's strip taken off).
bool windowManagerRunning(Display* display)
{
    return rootHas(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) && rootHas(display, "_NET_WORKAREA", XA_CARDINAL);
}

} // namespace

std::optional<std::string> findOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

XSession::WindowManager XSession::defaultWindowManager()
{
    const char* chosen = std::getenv("VX7_TEST_WINDOW_MANAGER");
    for (auto manager : {WindowManager::icewm, WindowManager::xfwm4}) {
        if (chosen && std::string_view(chosen) == name(manager)) {
            return manager;
        }
    }
    return WindowManager::openbox;
}

const char* XSession::name(WindowManager manager)
{
    switch (manager) {
    case WindowManager::icewm:
        return "icewm";
    case WindowManager::xfwm4:
        return "xfwm4";
    case WindowManager::openbox:
        break;
    }
    return "openbox";
}

std::optional<std::string> XSession::missingPrograms(WindowManager manager, Server server)
{
    if (server == Server::xorgDummy) {
        if (auto why = XDummyServer::unavailable()) {
            return why;
        }
    }
    std::vector<const char*> programs{name(manager)};
    if (server == Server::xvfb) {
        programs.push_back("Xvfb");
    }
    if (manager == WindowManager::xfwm4) {
        programs.push_back("dbus-daemon");
    }
    for (const char* program : programs) {
        if (!findOnPath(program)) {
            return std::string(program) + " is not installed (scripts/install-deps.sh desktop)";
        }
    }
    return std::nullopt;
}

std::optional<std::string> XSession::missingProcessNamespace()
{
    static const std::optional<std::string> missing = []() -> std::optional<std::string> {
        auto unshare = findOnPath("unshare");
        if (!unshare) {
            return "unshare is not installed";
        }
        ChildProcess probe(*unshare, {"--pid", "--fork", "--kill-child", "true"});
        auto status = probe.wait(std::chrono::seconds(30));
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            return "this user may not make a pid namespace";
        }
        return std::nullopt;
    }();
    return missing;
}

ChildProcess::Environment XSession::serverEnvironment()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::string value = tunables && *tunables ? std::string(tunables) + ":" : "";
    return {{"GLIBC_TUNABLES", value + "glibc.malloc.hugetlb=1"}};
}

XSession::XSession(Options options)
    : manager_(options.windowManager), resourceExtension_(options.resourceExtension), ownProcessIds_(options.ownProcessIds)
{
    try {
        settings_ = std::make_unique<TempDir>("vx7-x-session");
        startServer(options);
        startWindowManager(options.windowManager);
    } catch (...) {
        endChild(windowManager_);
        endChild(bus_);
        if (connection_) {
            XCloseDisplay(connection_);
        }
        endChild(server_);
        throw;
    }
}

XSession::~XSession()
{
    endChild(windowManager_);
    endChild(bus_);
    if (connection_) {
        XCloseDisplay(connection_);
    }
    endChild(server_);
}

void XSession::startServer(const Options& options)
{
    bool dummy = options.server == Server::xorgDummy;
    if (dummy) {
        server_ = XDummyServer::start(settings_->path(), options.width, options.height, display_);
    } else {
        startXvfb(options);
    }
    connection_ = XOpenDisplay(display_.c_str());
    if (!connection_) {
        throw std::runtime_error("cannot connect to the X server on " + display_);
    }
    if (options.twoMonitors && (dummy || options.windowManager != WindowManager::xfwm4)) {
        if (dummy) {
            XDummyServer::showOnTwoOutputs(*this, options.width, options.primaryOnTheLeft);
        } else {
            splitMonitors(options);
        }
        twoMonitors_ = true;
        primaryOnTheLeft_ = options.primaryOnTheLeft;
    }
}

void XSession::startXvfb(const Options& options)
{
    auto screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    // Without GLX: nothing drawn here uses OpenGL (the browsers run without their GPU), and loading
    // Mesa's software renderer took a third of each server's start.
    std::vector<std::string> arguments{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-dpi", "96",
                                       "-extension", "GLX"};
    if (!options.resourceExtension) {
        arguments.insert(arguments.end(), {"-extension", "X-Resource"});
    }
    auto program = *findOnPath("Xvfb");
    if (options.ownProcessIds) {
        // Ended as the session ends, it removes its lock files.
        arguments.insert(arguments.begin(), {"--pid", "--fork", "--kill-child=SIGTERM", program});
        program = *findOnPath("unshare");
    }
    server_ = std::make_unique<ChildProcess>(program, arguments, serverEnvironment());
    auto number = server_->readLine(std::chrono::seconds(30));
    if (!number || number->empty()) {
        throw std::runtime_error("Xvfb named no display");
    }
    display_ = ":" + *number;
}

void XSession::splitMonitors(const Options& options)
{
    // Here rather than by xrandr: a hundred sessions split their screen, and each start of a tool
    // costs more than the requests.
    int major = 0;
    int minor = 0;
    if (!XRRQueryVersion(connection_, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
        throw std::runtime_error("the X server on " + display_ + " has no monitors of its own making");
    }
    ::Window root = DefaultRootWindow(connection_);
    // Xvfb's one output, which the left monitor takes over from the monitor the server made.
    RROutput output = 0;
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection_, root)) {
        for (int i = 0; i < resources->noutput && !output; ++i) {
            if (XRROutputInfo* info = XRRGetOutputInfo(connection_, resources, resources->outputs[i])) {
                if (std::string_view(info->name, info->nameLen) == "screen") {
                    output = resources->outputs[i];
                }
                XRRFreeOutputInfo(info);
            }
        }
        XRRFreeScreenResources(resources);
    }
    if (!output) {
        throw std::runtime_error("the X server on " + display_ + " has no output named screen");
    }
    // Millimetres at 96 dots per inch. The server lists the primary monitor first.
    auto half = options.width / 2;
    auto set = [&](const char* name, int x, bool primary, RROutput* outputs, int count) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(connection_, count);
        monitor->name = XInternAtom(connection_, name, False);
        monitor->primary = primary;
        monitor->x = x;
        monitor->width = half;
        monitor->height = options.height;
        monitor->mwidth = half * 254 / 960;
        monitor->mheight = options.height * 254 / 960;
        std::copy(outputs, outputs + count, monitor->outputs);
        XRRSetMonitor(connection_, root, monitor);
        XRRFreeMonitors(monitor);
    };
    set("left", 0, options.primaryOnTheLeft, &output, 1);
    set("right", half, !options.primaryOnTheLeft, nullptr, 0);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(connection_, root, True, &count);
    bool split = count == 2 && monitors[0].width == half && monitors[1].width == half;
    XRRFreeMonitors(monitors);
    if (!split) {
        throw std::runtime_error("the screen of " + display_ + " could not be split into two monitors");
    }
}

void XSession::startWindowManager(WindowManager manager)
{
    XSelectInput(connection_, DefaultRootWindow(connection_), PropertyChangeMask);
    XSync(connection_, False);
    std::vector<std::string> arguments;
    ChildProcess::Environment environment{{"DISPLAY", display_}};
    if (manager == WindowManager::openbox) {
        arguments = {"--sm-disable"};
    } else if (manager == WindowManager::icewm) {
        // Without its own key bindings: icewm's default ones take Ctrl+Alt+S (and start programs).
        auto folder = settings_->path() / "icewm";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "keys").flush();
        environment["ICEWM_PRIVCFG"] = folder.string();
    } else if (manager == WindowManager::xfwm4) {
        arguments = {"--compositor=off", "--sm-client-disable"};
        environment.merge(startSessionBus());
    }
    windowManager_ = std::make_unique<ChildProcess>(*findOnPath(name(manager)), arguments, environment);
    // The window manager announces itself on the root window; wait for those property changes.
    // One that ended before it did (icewm, once in a while on a busy machine) is started again.
    auto deadline = Clock::now() + std::chrono::seconds(30);
    bool startedAgain = false;
    while (!windowManagerRunning(connection_)) {
        while (XPending(connection_)) {
            XEvent event;
            XNextEvent(connection_, &event);
        }
        if (windowManagerRunning(connection_)) {
            break;
        }
        if (auto ended = windowManager_->wait(std::chrono::milliseconds(0))) {
            if (startedAgain) {
                throw std::runtime_error(std::string(name(manager)) + " ended twice as it started on " + display_);
            }
            std::fprintf(stderr, "%s ended as it started (status %d); starting it again\n", name(manager), *ended);
            windowManager_ = std::make_unique<ChildProcess>(*findOnPath(name(manager)), arguments, environment);
            startedAgain = true;
        }
        pollfd fd{ConnectionNumber(connection_), POLLIN, 0};
        if (Clock::now() >= deadline) {
            throw std::runtime_error(std::string(name(manager)) + " did not start on " + display_);
        }
        poll(&fd, 1, std::min(remainingMilliseconds(deadline), 500));
    }
    XSelectInput(connection_, DefaultRootWindow(connection_), NoEventMask);
    XSync(connection_, True);
    // It announces itself before its start-up is over, and openbox leaves what reached it meanwhile
    // (a window's map request) unhandled until its next event comes: once it has answered a
    // request, it serves them as they come.
    if (!syncWithWindowManager()) {
        throw std::runtime_error(std::string(name(manager)) + " does not answer on " + display_);
    }
}

ChildProcess::Environment XSession::startSessionBus()
{
    ChildProcess::Environment environment{{"XDG_CONFIG_HOME", (settings_->path() / "config").string()},
                                          {"XDG_CACHE_HOME", (settings_->path() / "cache").string()},
                                          {"NO_AT_BRIDGE", "1"}, {"DISPLAY", display_}};
    bus_ = std::make_unique<ChildProcess>(*findOnPath("dbus-daemon"),
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=1"}, environment);
    auto address = bus_->readLine(std::chrono::seconds(30));
    if (!address || address->empty()) {
        throw std::runtime_error("the session bus named no address");
    }
    environment["DBUS_SESSION_BUS_ADDRESS"] = *address;
    return environment;
}

bool XSession::syncWithWindowManager()
{
    if (!syncWindow_) {
        syncWindow_ = XCreateSimpleWindow(connection_, DefaultRootWindow(connection_), 0, 0, 1, 1, 0, 0, 0);
    }
    // The window manager is asked to configure the (unmapped) window after what it has queued. The
    // request goes again now and then: one may wait unhandled in a window manager that is still
    // starting until its next event.
    auto deadline = Clock::now() + std::chrono::seconds(30);
    do {
        int x = ++syncCount_ % 100;
        XMoveWindow(connection_, syncWindow_, x, 0);
        XSync(connection_, False);
        bool moved = pollUntil([&] {
            ::Window root = 0;
            int placedX = -1;
            int y = 0;
            unsigned width = 0;
            unsigned height = 0;
            unsigned border = 0;
            unsigned depth = 0;
            XGetGeometry(connection_, syncWindow_, &root, &placedX, &y, &width, &height, &border, &depth);
            return placedX == x;
        }, std::chrono::milliseconds(500));
        if (moved) {
            return true;
        }
    } while (Clock::now() < deadline);
    return false;
}

XSession::WindowManagerPause::WindowManagerPause(XSession& session) : windowManager_(*session.windowManager_)
{
    windowManager_.kill(SIGSTOP);
}

XSession::WindowManagerPause::~WindowManagerPause()
{
    windowManager_.kill(SIGCONT);
}

ChildProcess::Environment XSession::environment() const
{
    return {{"DISPLAY", display_}, {"VX7_WINAPI_DESKTOP", "x11"}};
}

std::optional<std::string> XSession::run(const std::string& program, const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds timeout) const
{
    auto found = findOnPath(program);
    if (!found) {
        return std::nullopt;
    }
    auto deadline = Clock::now() + timeout;
    ChildProcess child(*found, arguments, ChildProcess::Environment{{"DISPLAY", display_}});
    std::string output;
    while (auto line = child.readLine(std::chrono::milliseconds(remainingMilliseconds(deadline)))) {
        output += *line + "\n";
    }
    auto status = child.wait(std::chrono::milliseconds(remainingMilliseconds(deadline)));
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return std::nullopt;
    }
    return output;
}

} // namespace vx7::testing

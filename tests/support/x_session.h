#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

struct _XDisplay;

namespace vx7::testing {

// A virtual X display (Xvfb, or Xorg with its dummy video driver) with a real window manager
// (openbox, or icewm or xfwm4 as other opinions) for the tests of the real desktop. The display
// number is free (the server picks it); everything ends with the object.
class XSession {
public:
    enum class WindowManager { openbox, icewm, xfwm4 };
    // Xvfb starts quicker; the dummy Xorg server shows two monitors as outputs of their own (see
    // x_dummy_server.h), which xfwm4 needs to take them for two.
    enum class Server { xvfb, xorgDummy };

    // openbox, unless VX7_TEST_WINDOW_MANAGER names another one (to run a whole test program
    // under it).
    static WindowManager defaultWindowManager();
    static const char* name(WindowManager manager);

    struct Options {
        int width = 1280;
        int height = 800;
        // Splits the screen into two monitors side by side, each half the width; the right one is
        // the primary monitor. Under xfwm4 only on the dummy Xorg server: xfwm4 knows monitors
        // through GTK, which counts only a monitor that shows one of the server's outputs, and
        // Xvfb has a single output, split into monitors that GTK does not count; xfwm4 would take
        // the split screen for one monitor alone (its desktop half as wide, windows kept out of
        // the rest), so on Xvfb the screen stays one monitor under xfwm4.
        bool twoMonitors = false;
        // The left monitor the primary one instead, and so listed first.
        bool primaryOnTheLeft = false;
        WindowManager windowManager = defaultWindowManager();
        // Whether the server offers the X-Resource extension (which names the process behind
        // each client); without it programs are known only by what their windows say.
        bool resourceExtension = true;
        // Whether the server runs in a pid namespace of its own, so that the process ids it names
        // (X-Resource) are not those this program sees.
        bool ownProcessIds = false;
        Server server = Server::xvfb;
    };

    // Why the session cannot start here (the server or the window manager is not installed, or
    // the dummy Xorg server cannot run for this user), or nothing.
    static std::optional<std::string> missingPrograms(WindowManager manager = defaultWindowManager(),
                                                      Server server = Server::xvfb);
    // Why the server cannot run in a pid namespace of its own here, or nothing.
    static std::optional<std::string> missingProcessNamespace();
    // What an X server of the tests starts with: glibc's malloc in huge pages where the system
    // offers them on request. A server maps its whole screen at its start, and its page faults
    // were more than half of its start's processor time. Only the display's own programs run so;
    // the programs tested run as users run them.
    static ChildProcess::Environment serverEnvironment();

    explicit XSession(Options options);
    XSession() : XSession(Options{}) {}
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    WindowManager windowManager() const { return manager_; }
    // Whether the screen is split into two monitors, and which is the primary one.
    bool twoMonitors() const { return twoMonitors_; }
    bool primaryOnTheLeft() const { return primaryOnTheLeft_; }
    // Whether the server offers the X-Resource extension.
    bool resourceExtension() const { return resourceExtension_; }
    // Whether the server runs in a pid namespace of its own.
    bool ownProcessIds() const { return ownProcessIds_; }
    // The variables a program started on this display needs: DISPLAY and the real desktop.
    ChildProcess::Environment environment() const;

    // Runs an X tool (xprop, xdotool, xrandr ...) on this display; its standard output, or
    // nothing when it failed or did not end within the time-out.
    std::optional<std::string> run(const std::string& program, const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::optional<std::string> xprop(const std::vector<std::string>& arguments) const { return run("xprop", arguments); }
    std::optional<std::string> xdotool(const std::vector<std::string>& arguments) const { return run("xdotool", arguments); }

    // The session's own Xlib connection (for the tests' own queries and waits).
    _XDisplay* connection() const { return connection_; }

    // Returns once the window manager has handled every event and request sent before the call
    // (a person's keys and clicks, other programs' requests): it asks the window manager to move
    // a window of the session's and waits until it has. False when it did not in time.
    bool syncWithWindowManager();

    // While it lives, the window manager is stopped, as one too busy to answer: what programs ask
    // of it meanwhile waits, in order, until it goes on.
    class WindowManagerPause {
    public:
        explicit WindowManagerPause(XSession& session);
        ~WindowManagerPause();
        WindowManagerPause(const WindowManagerPause&) = delete;
        WindowManagerPause& operator=(const WindowManagerPause&) = delete;

    private:
        ChildProcess& windowManager_;
    };

private:
    void startServer(const Options& options);
    void startXvfb(const Options& options);
    void splitMonitors(const Options& options);
    void startWindowManager(WindowManager manager);
    // A session bus of its own (xfwm4 reads its settings through one), with its settings in the
    // session's folder.
    ChildProcess::Environment startSessionBus();

    // The server's settings and log (the dummy Xorg server's) and the window manager's settings,
    // apart from the user's.
    std::unique_ptr<TempDir> settings_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::string display_;
    WindowManager manager_;
    bool twoMonitors_ = false;
    bool primaryOnTheLeft_ = false;
    bool resourceExtension_ = true;
    bool ownProcessIds_ = false;
    _XDisplay* connection_ = nullptr;
    unsigned long syncWindow_ = 0;
    int syncCount_ = 0;
};

// The path of a program found on PATH, or nothing.
std::optional<std::string> findOnPath(const std::string& program);

} // namespace vx7::testing

#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

struct _XDisplay;

namespace vx7::testing {

// A virtual X display (Xvfb) with a real window manager (openbox, or icewm as a second opinion)
// for the tests of the real desktop. The display number is free (Xvfb picks it); everything ends
// with the object.
class XSession {
public:
    enum class WindowManager { openbox, icewm };

    // openbox, unless VX7_TEST_WINDOW_MANAGER names another one (to run a whole test program
    // under it).
    static WindowManager defaultWindowManager();
    static const char* name(WindowManager manager);

    struct Options {
        int width = 1280;
        int height = 800;
        // Splits the screen into two monitors side by side, each half the width; the right one is
        // the primary monitor.
        bool twoMonitors = false;
        WindowManager windowManager = defaultWindowManager();
    };

    // Why the session cannot start here (Xvfb or the window manager is not installed), or nothing.
    static std::optional<std::string> missingPrograms(WindowManager manager = defaultWindowManager());

    explicit XSession(Options options);
    XSession() : XSession(Options{}) {}
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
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

private:
    void startServer(const Options& options);
    void splitMonitors(const Options& options);
    void startWindowManager(WindowManager manager);

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::string display_;
    _XDisplay* connection_ = nullptr;
};

// The path of a program found on PATH, or nothing.
std::optional<std::string> findOnPath(const std::string& program);

} // namespace vx7::testing

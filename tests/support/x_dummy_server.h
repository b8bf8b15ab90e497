#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace vx7::testing {

class XSession;

// Xorg with its dummy video driver, as a test session's display. Its screen shows on outputs of
// its own (DUMMY0, DUMMY1, ...), as a graphics card's does, and every client counts each output
// it shows as a monitor: GTK (and so xfwm4) among them, which counts none of the monitors that
// split the single output of Xvfb. It reads none of the machine's input devices, drives none of
// its graphics cards (it only lists them as it starts), takes no virtual terminal, and keeps its
// configuration and log in the session's folder.
class XDummyServer {
public:
    // Why it cannot run here, or nothing: Xorg runs a configuration of the test's own only for
    // root.
    static std::optional<std::string> unavailable();

    // Starts it on a free display with a screen `width` by `height` at 96 DPI, shown on one
    // output; its configuration and log go into `folder`. Sets `display` (":N"); throws with
    // Xorg's errors when it does not start.
    static std::unique_ptr<ChildProcess> start(const std::filesystem::path& folder, int width, int height,
                                               std::string& display);

    // Shows the screen on two outputs side by side, each half as wide, the left or the right one
    // primary (listed first, as RandR lists the primary monitor).
    static void showOnTwoOutputs(const XSession& session, int width, bool primaryOnTheLeft);
};

} // namespace vx7::testing

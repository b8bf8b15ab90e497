#pragma once

// The xdotool commands the tests give most (the window in front, the keyboard's window, a search
// for a window, an activation, keys, text and relative moves), carried out as xdotool does them
// over a connection of their own, with no program started: each start of xdotool costs the test,
// the X server and the machine about 10 ms of processor, and a run gave over a thousand. Clicks
// still go through xdotool: GTK's tray icon may miss a press that comes the moment the pointer
// arrives, which the start of a program keeps apart.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace vx7::testing {

class XdotoolCommands {
public:
    // For the display (":N"); it connects on the first command it carries out.
    explicit XdotoolCommands(std::string display);
    ~XdotoolCommands();
    XdotoolCommands(const XdotoolCommands&) = delete;
    XdotoolCommands& operator=(const XdotoolCommands&) = delete;

    // What xdotool would print for the arguments (a window id a line, or nothing), or nothing when
    // it would fail, also when a --sync wait is not over by the deadline. False, with `output`
    // untouched, for a command, option or key it does not carry out: the caller runs xdotool.
    // Any thread may call it.
    bool run(const std::vector<std::string>& arguments, std::chrono::steady_clock::time_point deadline,
             std::optional<std::string>& output);

private:
    std::string display_;
    // Commands from several threads take turns on the one connection.
    std::mutex mutex_;
    _XDisplay* connection_ = nullptr;
};

} // namespace vx7::testing

#pragma once

#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace vx7::testing {

// Makes the default logger record "level: message" lines for the test; restores it after. A line
// logged without its source location fails the test that captured it.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    // "file.cpp:line" of each line, in the order of lines().
    std::vector<std::string> sources() const;
    // The source of the first line that starts with `start`; empty when there is none.
    std::string sourceOf(const std::string& start) const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

} // namespace vx7::testing

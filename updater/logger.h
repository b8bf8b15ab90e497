#pragma once

// The updater's log: lines appended to "updater.log" in the data folder when it runs as a
// service, bare messages on standard output in console mode. Messages carry text from outside
// (the manifest, the network): each is written with its control characters escaped, so that
// one message is one line.

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>

namespace vx7::updater {

class Logger {
public:
    virtual ~Logger() = default;
    // Level 0 info, 1 warning, 2 error.
    virtual void log(int level, const std::string& message) = 0;
};

class FileLogger : public Logger {
public:
    // A line that cannot be written (no folder, no file, a full disk) is dropped; the file is
    // opened again for the next one.
    void log(int level, const std::string& message) override;

    // "2025-09-26 10:57:03.1234567 I message\r\n"
    static std::string formatLine(std::chrono::system_clock::time_point time, int level, const std::string& message);

private:
    std::mutex mutex;
    std::ofstream stream;
};

class ConsoleLogger : public Logger {
public:
    void log(int level, const std::string& message) override;
};

} // namespace vx7::updater

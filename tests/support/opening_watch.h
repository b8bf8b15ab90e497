#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace vx7::testing {

// Sees the files of a folder being opened (inotify), from its making on.
class OpeningWatch {
public:
    explicit OpeningWatch(const std::filesystem::path& folder);
    ~OpeningWatch();
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

    // Waits until a file of that name in the folder is opened; false at the deadline.
    bool waitFor(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    int fd_ = -1;
};

} // namespace vx7::testing

#pragma once

#include <string>
#include <vector>

namespace winapi::testing {

// For the scope, the Launcher opens addresses with this command (the address added as its
// last argument) instead of xdg-open.
class ScopedUrlOpener {
public:
    explicit ScopedUrlOpener(std::vector<std::string> command);
    ~ScopedUrlOpener();
    ScopedUrlOpener(const ScopedUrlOpener&) = delete;
    ScopedUrlOpener& operator=(const ScopedUrlOpener&) = delete;
};

} // namespace winapi::testing

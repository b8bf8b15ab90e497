#pragma once

#include <optional>
#include <string>

namespace winapi::testing {

// Sends every request to the origin `from` (such as "https://www.valmerik.com") to the origin `to`
// for the scope, through the HTTP engine's host map; it takes precedence over earlier mappings.
class ScopedHostMapping {
public:
    ScopedHostMapping(const std::string& from, const std::string& to);
    ~ScopedHostMapping();
    ScopedHostMapping(const ScopedHostMapping&) = delete;
    ScopedHostMapping& operator=(const ScopedHostMapping&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace winapi::testing

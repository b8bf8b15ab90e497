#include "winapi/testing/host_mapping.h"

#include <cstdlib>

namespace winapi::testing {

namespace {
constexpr const char* variable = "VX7_WINAPI_HOST_MAP";
}

ScopedHostMapping::ScopedHostMapping(const std::string& from, const std::string& to)
{
    std::string map = from + "=" + to;
    if (const char* current = std::getenv(variable)) {
        previous_ = current;
        map += "," + *previous_;
    }
    ::setenv(variable, map.c_str(), 1);
}

ScopedHostMapping::~ScopedHostMapping()
{
    if (previous_) {
        ::setenv(variable, previous_->c_str(), 1);
    } else {
        ::unsetenv(variable);
    }
}

} // namespace winapi::testing

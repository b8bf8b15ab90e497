#include "winapi/testing/environment.h"

#include <cstdlib>

#include "winapi/src/configuration.h"

namespace winapi::testing {

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name))
{
    // The pointer from getenv may change with the next setenv, so its text is copied into
    // previous_ before that call.
    if (const char* current = std::getenv(name_.c_str())) {
        previous_ = current;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    // A variable that was absent before is removed again, not left set to an empty value.
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedWinapiRoot::ScopedWinapiRoot(std::optional<std::filesystem::path> root)
{
    auto configuration = winapi::detail::configuration();
    previous_ = configuration.root;
    configuration.root = std::move(root);
    winapi::detail::setConfiguration(std::move(configuration));
}

ScopedWinapiRoot::~ScopedWinapiRoot()
{
    auto configuration = winapi::detail::configuration();
    configuration.root = previous_;
    winapi::detail::setConfiguration(std::move(configuration));
}

std::map<std::string, std::string> winapiEnvironment()
{
    std::map<std::string, std::string> variables;
    for (const auto& entry : winapi::detail::inheritedEnvironment()) {
        // Splits at the first '=', so a value may itself contain '=' signs.
        auto equals = entry.find('=');
        auto name = entry.substr(0, equals);
        if (name == "VX7_WINAPI_ROOT" || name == "VX7_WINAPI_HOST_MAP") {
            variables[name] = entry.substr(equals + 1);
        }
    }
    return variables;
}

} // namespace winapi::testing

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace winapi::testing {

// Sets (or, with no value, removes) an environment variable for the scope.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Makes every location of the stand-in resolve under the folder for the scope.
class ScopedWinapiRoot {
public:
    explicit ScopedWinapiRoot(const std::filesystem::path& root) : variable_("VX7_WINAPI_ROOT", root.string()) {}

private:
    ScopedEnvironmentVariable variable_;
};

} // namespace winapi::testing

#pragma once

#include <filesystem>
#include <map>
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

// Makes every location of the stand-in resolve under the folder for the scope (and in the
// processes it starts meanwhile); with no folder, the usual places.
class ScopedWinapiRoot {
public:
    explicit ScopedWinapiRoot(std::optional<std::filesystem::path> root);
    ~ScopedWinapiRoot();
    ScopedWinapiRoot(const ScopedWinapiRoot&) = delete;
    ScopedWinapiRoot& operator=(const ScopedWinapiRoot&) = delete;

private:
    std::optional<std::filesystem::path> previous_;
};

// The stand-in's settings as they stand (root folder, host map), as environment variables for a
// helper process that a test starts on its own.
std::map<std::string, std::string> winapiEnvironment();

} // namespace winapi::testing

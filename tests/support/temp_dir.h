#pragma once

#include <filesystem>
#include <string_view>

namespace vx7::testing {

// A new, empty folder under the system's temporary folder.
std::filesystem::path makeTempDir(std::string_view prefix);

// A temporary folder removed with everything in it at the end of the scope.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "vx7-test") : path_(makeTempDir(prefix)) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace vx7::testing

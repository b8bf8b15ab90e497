#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace vx7::testing {

// The program's own log for the test's lifetime: the logger that initializeLogging sets up,
// writing its lines to the file as the program does (escaped, flushed at info); the earlier
// default logger again after.
class ProgramLog {
public:
    explicit ProgramLog(std::filesystem::path file);
    ~ProgramLog();
    ProgramLog(const ProgramLog&) = delete;
    ProgramLog& operator=(const ProgramLog&) = delete;

    // Where the lines written from now on begin.
    std::size_t end() const;
    // The lines written since `from`, each as "level: message" ("info: Error 1 ****"); a line
    // whose bytes are not UTF-8 fails the test.
    std::vector<std::string> linesSince(std::size_t from) const;

private:
    std::filesystem::path file_;
    std::shared_ptr<spdlog::logger> previous_;
};

// Whether the bytes are well-formed UTF-8.
bool isUtf8(std::string_view text);

// The files under the folder whose bytes hold any of the texts, each as "file: text".
std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::vector<std::string>& texts);

} // namespace vx7::testing

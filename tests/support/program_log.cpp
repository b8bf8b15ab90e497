#include "tests/support/program_log.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "src/util/control_characters/control_characters.h"
#include "src/util/logging.h"
#include "tests/support/file_text.h"

namespace vx7::testing {

ProgramLog::ProgramLog(std::filesystem::path file) : file_(std::move(file)), previous_(spdlog::default_logger())
{
    util::initializeLogging(file_);
}

ProgramLog::~ProgramLog()
{
    spdlog::set_default_logger(previous_);
    spdlog::drop("Global");
    spdlog::set_pattern("%+");
}

std::size_t ProgramLog::end() const
{
    std::error_code error;
    auto size = std::filesystem::file_size(file_, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::string> ProgramLog::linesSince(std::size_t from) const
{
    auto text = readFileText(file_);
    std::vector<std::string> lines;
    // "[date time] [level] [file:line] message\r\n"; the message holds no line end.
    for (std::size_t at = from, end; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without its end: " << text.substr(at);
            break;
        }
        std::string_view line(text.data() + at, end - at);
        EXPECT_TRUE(isUtf8(line)) << "not UTF-8: " << line;
        auto levelStart = line.find("] [") + 3;
        auto levelEnd = line.find(']', levelStart);
        auto messageStart = line.find("] ", levelEnd + 1) + 2;
        lines.push_back(std::string(line.substr(levelStart, levelEnd - levelStart)) + ": "
                        + std::string(line.substr(messageStart)));
    }
    return lines;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto length = util::utf8SequenceLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::vector<std::string>& texts)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        auto content = readFileText(entry.path());
        for (const auto& text : texts) {
            if (!text.empty() && content.find(text) != std::string::npos) {
                found.push_back(entry.path().lexically_relative(folder).string() + ": " + text);
            }
        }
    }
    return found;
}

} // namespace vx7::testing

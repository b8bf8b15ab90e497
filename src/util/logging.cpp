#include "src/util/logging.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

namespace vx7::util {

namespace {
constexpr std::size_t maxFileSize = 524288;
constexpr std::size_t maxRotatedFiles = 3;

// The log holds what the user looks up and does: only the user may read it. The file is made
// with that mode before the library opens it, so it is never readable by others, not even for a
// moment; one made earlier with a wider mode is narrowed.
void makePrivateFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

// The message of a log line. Much of what is logged comes from outside (replies, addresses,
// file names): escaped here, no value can start a line of its own and every line is valid UTF-8,
// whatever the call site.
class EscapedMessage final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override
    {
        std::string_view text(message.payload.data(), message.payload.size());
        // The empty line that separates one run from the next is the program's own.
        if (text == "\n") {
            out.append(text.data(), text.data() + text.size());
            return;
        }
        auto escaped = escapeControlCharacters(text);
        out.append(escaped.data(), escaped.data() + escaped.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<EscapedMessage>(); }
};

spdlog::file_event_handlers privateFiles()
{
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& path) { makePrivateFile(path); };
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
    return handlers;
}
} // namespace

void initializeLogging(const std::filesystem::path& path)
{
    try {
        spdlog::flush_on(spdlog::level::info);
        auto logger = spdlog::rotating_logger_mt("Global", path.string(), maxFileSize, maxRotatedFiles, false,
                                                  privateFiles());
        spdlog::set_default_logger(logger);
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\r\n");
        formatter->add_flag<EscapedMessage>('*').set_pattern("[%Y-%m-%d %T] [%l] [%s:%#] %*");
        spdlog::set_formatter(std::move(formatter));
        SPDLOG_INFO("\n");
        SPDLOG_INFO("vx7 started");
    } catch (const spdlog::spdlog_ex& e) {
        std::fputs("failed to initialize logging: ", stderr);
        std::fputs(e.what(), stderr);
    }
}

} // namespace vx7::util

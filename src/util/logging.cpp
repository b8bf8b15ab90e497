#include "src/util/logging.h"

#include <cstdio>
#include <memory>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

namespace vx7::util {

namespace {
constexpr std::size_t maxFileSize = 524288;
constexpr std::size_t maxRotatedFiles = 3;
} // namespace

void initializeLogging(const std::filesystem::path& path)
{
    try {
        spdlog::flush_on(spdlog::level::info);
        auto logger = spdlog::rotating_logger_mt("Global", path.string(), maxFileSize, maxRotatedFiles, false);
        spdlog::set_default_logger(logger);
        spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "[%Y-%m-%d %T] [%l] [%s:%#] %v", spdlog::pattern_time_type::local, "\r\n"));
        SPDLOG_INFO("\n");
        SPDLOG_INFO("vx7 started");
    } catch (const spdlog::spdlog_ex& e) {
        std::fputs("failed to initialize logging: ", stderr);
        std::fputs(e.what(), stderr);
    }
}

} // namespace vx7::util

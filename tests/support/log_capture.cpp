#include "tests/support/log_capture.h"

#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace vx7::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> lines;
    std::mutex linesMutex;

    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        auto level = spdlog::level::to_string_view(msg.level);
        std::lock_guard lock(linesMutex);
        lines.push_back(std::string(level.data(), level.size()) + ": "
                        + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger())
{
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture()
{
    spdlog::set_default_logger(previous_);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(sink_->linesMutex);
    return sink_->lines;
}

bool LogCapture::contains(const std::string& line) const
{
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

} // namespace vx7::testing

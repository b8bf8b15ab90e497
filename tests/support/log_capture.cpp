#include "tests/support/log_capture.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace vx7::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> lines;
    std::vector<std::string> sources;
    std::mutex linesMutex;

    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        auto level = spdlog::level::to_string_view(msg.level);
        std::string source;
        if (!msg.source.empty()) {
            source = std::filesystem::path(msg.source.filename).filename().string() + ":"
                   + std::to_string(msg.source.line);
        }
        std::lock_guard lock(linesMutex);
        lines.push_back(std::string(level.data(), level.size()) + ": "
                        + std::string(msg.payload.data(), msg.payload.size()));
        sources.push_back(std::move(source));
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
    std::lock_guard lock(sink_->linesMutex);
    for (std::size_t i = 0; i < sink_->lines.size(); ++i) {
        EXPECT_FALSE(sink_->sources[i].empty()) << "logged without its source location: " << sink_->lines[i];
    }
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

std::vector<std::string> LogCapture::sources() const
{
    std::lock_guard lock(sink_->linesMutex);
    return sink_->sources;
}

std::string LogCapture::sourceOf(const std::string& start) const
{
    std::lock_guard lock(sink_->linesMutex);
    for (std::size_t i = 0; i < sink_->lines.size(); ++i) {
        if (sink_->lines[i].starts_with(start)) {
            return sink_->sources[i];
        }
    }
    return {};
}

} // namespace vx7::testing

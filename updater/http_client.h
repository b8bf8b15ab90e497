#pragma once

// Blocking GET over WinHTTP (used asynchronously, so that a stop ends any wait at once).

#include <cstdint>
#include <functional>
#include <limits>
#include <stop_token>
#include <string>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace vx7::updater {

// WinHTTP's codes with WinHTTP's own texts ("Unknown error: {}" for a code it has none for).
class WinHttpErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "winHttpCategory"; }
    std::string message(int code) const override;

    static const WinHttpErrorCategory& instance();
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Where the body goes, piece by piece as it arrives.
    using BodySink = std::function<void(std::span<const uint8_t> piece)>;

    // Hands the body to the sink and returns its length. Throws std::system_error
    // (WinHttpErrorCategory) when the transfer fails, std::runtime_error "Server returned status
    // code {}" outside 200 to 299 and "Operation cancelled by user" on a stop. Reading ends once
    // more than `maxBytes` came (the caller sees a longer body than it allowed, by one byte).
    uint64_t get(std::string_view url, std::stop_token stop, uint64_t maxBytes, const BodySink& sink);
    // The whole body in memory.
    std::vector<uint8_t> get(std::string_view url, std::stop_token stop,
                             uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

private:
    void* session = nullptr;
};

} // namespace vx7::updater

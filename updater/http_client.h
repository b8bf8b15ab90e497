#pragma once

// Blocking GET over WinHTTP, the whole body in memory.

#include <cstdint>
#include <limits>
#include <stop_token>
#include <string>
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

    // Throws std::system_error (WinHttpErrorCategory) when the transfer fails,
    // std::runtime_error "Server returned status code {}" outside 200 to 299 and
    // "Operation cancelled by user" on a stop. Reading ends once the body holds more than
    // `maxBytes` (the caller sees a longer body than it allowed).
    std::vector<uint8_t> get(std::string_view url, std::stop_token stop,
                             std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

private:
    // Sends the opened request and reads the answer's body.
    static std::vector<uint8_t> receive(void* request, std::stop_token stop, std::size_t maxBytes);

    void* session = nullptr;
};

} // namespace vx7::updater

#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx7::testing {

// A second DevTools client of a running browser, over the WebSocket of its debugging port, for
// tests that drive a page as a person would. Calls block until their reply; events that arrive
// meanwhile are kept for nextEvent.
class DevToolsClient {
public:
    // The browser endpoint that a "DevToolsActivePort" file names (port, then path).
    static DevToolsClient fromActivePortFile(const std::filesystem::path& file);

    DevToolsClient(int port, const std::string& path);
    ~DevToolsClient();
    DevToolsClient(DevToolsClient&& other) noexcept;
    DevToolsClient& operator=(DevToolsClient&&) = delete;
    DevToolsClient(const DevToolsClient&) = delete;
    DevToolsClient& operator=(const DevToolsClient&) = delete;

    // The reply's result; throws std::runtime_error with the error reply, when the connection
    // closes or when no reply came before the deadline.
    nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        const std::string& sessionId = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The next event (its "method", "params" and "sessionId"); throws at the deadline.
    nlohmann::json nextEvent(std::chrono::steady_clock::time_point deadline);

private:
    void sendFrame(int opcode, std::string_view payload);
    // One whole text message.
    std::string receiveMessage(std::chrono::steady_clock::time_point deadline);
    void readExactly(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline);

    int socket_ = -1;
    int nextId_ = 1;
    std::deque<nlohmann::json> events_;
};

} // namespace vx7::testing

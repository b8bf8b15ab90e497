#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vx7::testing {

// A request as the loopback server received it.
struct LoopbackRequest {
    std::string method;
    std::string target; // path and query as sent
    std::multimap<std::string, std::string> headers; // names as sent
    std::string body;

    // The value of the first header of that name (case-insensitive), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// A real HTTP server on 127.0.0.1 at a free port, running until the end of the scope. Register
// handlers on server() before sending requests, or better in `handlers`, which runs before the
// server's threads start: only then do they see the handlers without a race. Every request is
// recorded when it arrives (its body once it has been read, before the answer is sent).
class LoopbackServer {
public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& handlers = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    std::string url(std::string_view path) const { return origin() + std::string(path); }
    std::vector<LoopbackRequest> requests() const;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<LoopbackRequest> requests_;
};

} // namespace vx7::testing

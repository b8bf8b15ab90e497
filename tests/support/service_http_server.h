#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace vx7::testing {

// A cpp-httplib server on 127.0.0.1 with a port of its own, one thread per connection and one
// request per connection. Every request, whatever its method and path, goes to the one handler,
// which may also replace the reason phrase of its answer or drop the connection unanswered.
class ServiceHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit ServiceHttpServer(Handler handler);
    ~ServiceHttpServer();
    ServiceHttpServer(const ServiceHttpServer&) = delete;
    ServiceHttpServer& operator=(const ServiceHttpServer&) = delete;

    int port() const { return port_; }

    // From inside the handler: the status line of this answer carries the given reason phrase.
    static void setReason(std::string reason);
    // From inside the handler: the connection is closed before anything of the answer is sent.
    static void dropConnection();

private:
    class Server;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    std::atomic<bool> listenerEnded_{false};
    std::thread listener_;
};

} // namespace vx7::testing

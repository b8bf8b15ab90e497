#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "tests/support/loopback_acceptor.h"

namespace vx7::testing {

// An HTTP server on 127.0.0.1 that takes a request no faster than a slow uplink brings it: its
// receive buffer is small, so that the kernel does not take the body at once, and it reads so
// many bytes a second. Once it has the whole body it does what the test asks. One request on one
// connection at a time; it stops at once at the end of the scope.
class SlowReadingServer {
public:
    enum class Afterwards {
        answer, // a 200 answer with the given body
        staySilent, // nothing more
        drip, // a 200 answer whose body comes a byte every 200 ms, without end
        neverRead, // it reads nothing at all, not even the request's head
    };

    SlowReadingServer(std::size_t bytesPerSecond, Afterwards afterwards, std::string answer = "ok");
    ~SlowReadingServer();
    SlowReadingServer(const SlowReadingServer&) = delete;
    SlowReadingServer& operator=(const SlowReadingServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // The body of the last request, as far as it has been read.
    std::string body() const;
    // Whether the last request's whole body has been read.
    bool hasWholeBody() const;

private:
    void serveConnection(int connection);

    std::size_t bytesPerSecond_;
    Afterwards afterwards_;
    std::string answer_;
    mutable std::mutex mutex_;
    std::string body_;
    bool wholeBody_ = false;
    // Last: it stops before what its connections use goes.
    LoopbackAcceptor acceptor_;
};

} // namespace vx7::testing

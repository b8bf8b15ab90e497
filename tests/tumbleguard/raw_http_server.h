#pragma once

// An HTTP/1.1 server on 127.0.0.1 that keeps each request exactly as it came over the wire
// (multipart bodies included, which the usual test server takes apart). One connection at a
// time, several requests per connection; the answer for each request comes from a callback.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_acceptor.h"

namespace vx7::testing {

struct RawRequest {
    std::string requestLine;
    // Names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
};

struct RawAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class RawHttpServer {
public:
    explicit RawHttpServer(std::function<RawAnswer(const RawRequest&)> answer);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string origin() const;
    std::vector<RawRequest> requests() const;

private:
    void serveConnection(int connection);

    std::function<RawAnswer(const RawRequest&)> answer_;
    mutable std::mutex mutex_;
    std::vector<RawRequest> requests_;
    // Last: it stops before what its connections use goes.
    LoopbackAcceptor acceptor_{"raw server"};
};

} // namespace vx7::testing

#include "tests/tumbleguard/raw_http_server.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vx7::testing {

RawHttpServer::RawHttpServer(std::function<RawAnswer(const RawRequest&)> answer) : answer_(std::move(answer))
{
    acceptor_.start([this](int connection) { serveConnection(connection); });
}

RawHttpServer::~RawHttpServer()
{
    acceptor_.stop();
}

std::string RawHttpServer::origin() const
{
    return acceptor_.origin();
}

std::vector<RawRequest> RawHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawHttpServer::serveConnection(int connection)
{
    std::string buffer;
    auto fill = [&]() {
        if (!acceptor_.waitReadable(connection)) {
            return false;
        }
        char chunk[65536];
        ssize_t count = read(connection, chunk, sizeof chunk);
        if (count <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(count));
        return true;
    };
    for (;;) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return;
            }
        }
        RawRequest request;
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        std::size_t lineEnd = head.find("\r\n");
        request.requestLine = head.substr(0, lineEnd);
        while (lineEnd != std::string::npos) {
            std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            auto colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[name] = value;
        }
        std::size_t length = std::strtoull(request.headers["content-length"].c_str(), nullptr, 10);
        while (buffer.size() < length) {
            if (!fill()) {
                return;
            }
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        RawAnswer answer = answer_(request);
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status)
                            + " Status\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
        for (const auto& [name, value] : answer.headers) {
            reply += name + ": " + value + "\r\n";
        }
        reply += "\r\n" + answer.body;
        // A client may close before it has read the whole answer.
        if (!sendAll(connection, reply)) {
            return;
        }
    }
}

} // namespace vx7::testing

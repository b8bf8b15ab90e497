#include "tests/support/slow_reading_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>

namespace vx7::testing {

namespace {

// The reads keep to the rate in steps of this many to a second.
constexpr int readsPerSecond = 8;
// Small, so that the kernel does not take the body at once.
constexpr int receiveBuffer = 4096;

// The Content-Length of a request head, or 0.
std::size_t contentLength(std::string head)
{
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    auto at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 17, nullptr, 10);
}

} // namespace

SlowReadingServer::SlowReadingServer(std::size_t bytesPerSecond, Afterwards afterwards, std::string answer)
    : bytesPerSecond_(bytesPerSecond), afterwards_(afterwards), answer_(std::move(answer)),
      acceptor_("slow server", receiveBuffer)
{
    acceptor_.start([this](int connection) { serveConnection(connection); });
}

SlowReadingServer::~SlowReadingServer()
{
    acceptor_.stop();
}

std::string SlowReadingServer::origin() const
{
    return acceptor_.origin();
}

std::string SlowReadingServer::body() const
{
    std::lock_guard lock(mutex_);
    return body_;
}

bool SlowReadingServer::hasWholeBody() const
{
    std::lock_guard lock(mutex_);
    return wholeBody_;
}

void SlowReadingServer::serveConnection(int connection)
{
    {
        std::lock_guard lock(mutex_);
        body_.clear();
        wholeBody_ = false;
    }
    if (afterwards_ == Afterwards::neverRead) {
        acceptor_.wait(-1);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const int step = 1000 / readsPerSecond;
    std::size_t taken = 0; // of the request, head included
    std::string head;
    std::size_t length = 0;
    bool inBody = false;
    for (;;) {
        std::size_t bodySize = 0;
        {
            std::lock_guard lock(mutex_);
            bodySize = body_.size();
            wholeBody_ = inBody && bodySize >= length;
        }
        if (inBody && bodySize >= length) {
            break;
        }
        // What the uplink has brought by the end of this step, less what was read.
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        auto due = bytesPerSecond_ * static_cast<std::size_t>(elapsed.count() + step) / 1000;
        if (due <= taken) {
            if (!acceptor_.wait(step)) {
                return;
            }
            continue;
        }
        if (!acceptor_.waitReadable(connection)) {
            return;
        }
        std::string chunk(inBody ? std::min(due - taken, length - bodySize) : due - taken, '\0');
        ssize_t count = read(connection, chunk.data(), chunk.size());
        if (count <= 0) {
            return;
        }
        chunk.resize(static_cast<std::size_t>(count));
        taken += chunk.size();
        if (!inBody) {
            head += chunk;
            chunk.clear();
            if (auto end = head.find("\r\n\r\n"); end != std::string::npos) {
                inBody = true;
                length = contentLength(head.substr(0, end + 2));
                chunk = head.substr(end + 4);
            }
        }
        std::lock_guard lock(mutex_);
        body_ += chunk;
    }
    switch (afterwards_) {
    case Afterwards::answer:
        sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                + std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n" + answer_);
        break;
    case Afterwards::drip:
        if (sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n")) {
            while (acceptor_.wait(200) && sendAll(connection, "x")) {
            }
        }
        break;
    case Afterwards::staySilent:
    case Afterwards::neverRead:
        acceptor_.wait(-1);
        break;
    }
}

} // namespace vx7::testing

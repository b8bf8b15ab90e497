#include "tests/support/slow_reading_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace vx7::testing {

namespace {

// The reads keep to the rate in steps of this many to a second.
constexpr int readsPerSecond = 8;

// The Content-Length of a request head, or 0.
std::size_t contentLength(std::string head)
{
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    auto at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 17, nullptr, 10);
}

bool sendAll(int connection, const std::string& data)
{
    for (std::size_t sent = 0; sent < data.size();) {
        ssize_t count = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

SlowReadingServer::SlowReadingServer(std::size_t bytesPerSecond, Afterwards afterwards, std::string answer)
    : bytesPerSecond_(bytesPerSecond), afterwards_(afterwards), answer_(std::move(answer))
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listening, so that every connection has it from its start.
    int receiveBuffer = 4096;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0
        || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0
        || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("the slow server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

SlowReadingServer::~SlowReadingServer()
{
    [[maybe_unused]] auto written = write(stopPipe_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::string SlowReadingServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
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

bool SlowReadingServer::pause(int milliseconds) const
{
    pollfd stop{stopPipe_[0], POLLIN, 0};
    return poll(&stop, 1, milliseconds) == 0;
}

void SlowReadingServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents) {
            return;
        }
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            serveConnection(connection);
            close(connection);
        }
    }
}

void SlowReadingServer::serveConnection(int connection)
{
    {
        std::lock_guard lock(mutex_);
        body_.clear();
        wholeBody_ = false;
    }
    if (afterwards_ == Afterwards::neverRead) {
        pause(-1);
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
            if (!pause(step)) {
                return;
            }
            continue;
        }
        pollfd fds[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || fds[1].revents) {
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
            while (pause(200) && sendAll(connection, "x")) {
            }
        }
        break;
    case Afterwards::staySilent:
    case Afterwards::neverRead:
        pause(-1);
        break;
    }
}

} // namespace vx7::testing

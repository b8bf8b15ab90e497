#include "tests/support/loopback_acceptor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace vx7::testing {

LoopbackAcceptor::LoopbackAcceptor(std::string name, std::optional<int> receiveBuffer) : name_(std::move(name))
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool ready = listener_ >= 0;
    if (ready && receiveBuffer) {
        ready = setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &*receiveBuffer, sizeof *receiveBuffer) == 0;
    }
    if (!ready || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        if (listener_ >= 0) {
            close(listener_);
        }
        throw std::runtime_error("the " + name_ + " cannot listen");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackAcceptor::~LoopbackAcceptor()
{
    stop();
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

void LoopbackAcceptor::start(std::function<void(int connection)> handler)
{
    handler_ = std::move(handler);
    thread_ = std::thread([this] { serve(); });
}

void LoopbackAcceptor::stop()
{
    if (thread_.joinable()) {
        [[maybe_unused]] auto written = write(stopPipe_[1], "x", 1);
        thread_.join();
    }
}

std::string LoopbackAcceptor::origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool LoopbackAcceptor::waitReadable(int connection) const
{
    pollfd fds[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    return poll(fds, 2, -1) > 0 && !fds[1].revents;
}

bool LoopbackAcceptor::wait(int milliseconds) const
{
    pollfd stop{stopPipe_[0], POLLIN, 0};
    return poll(&stop, 1, milliseconds) == 0;
}

void LoopbackAcceptor::serve()
{
    for (;;) {
        if (!waitReadable(listener_)) {
            return;
        }
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            handler_(connection);
            close(connection);
        }
    }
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

} // namespace vx7::testing

#pragma once

// The socket where systemd hears a notify service say that it is ready or stopping.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vx7::testing {

class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path) : socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket_);
            throw std::runtime_error("cannot bind " + path.string());
        }
    }
    ~NotifySocket() { ::close(socket_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message, or "timeout" when none came within the time.
    std::string receive(int milliseconds = 20000)
    {
        pollfd wait{socket_, POLLIN, 0};
        if (::poll(&wait, 1, milliseconds) != 1) {
            return "timeout";
        }
        char buffer[256] = {};
        auto length = ::recv(socket_, buffer, sizeof buffer, 0);
        return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    }

private:
    int socket_;
};

} // namespace vx7::testing

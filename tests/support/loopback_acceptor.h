#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vx7::testing {

// A listening socket on 127.0.0.1 with a thread that takes one connection at a time and hands it
// to the server's handler; at the end of the scope it stops at once, whatever the handler waits
// for, as long as the handler waits through `wait` or watches `stopped()`.
class LoopbackAcceptor {
public:
    // `receiveBuffer`: the size of every connection's receive buffer, set before listening.
    explicit LoopbackAcceptor(std::string name, std::optional<int> receiveBuffer = std::nullopt);
    ~LoopbackAcceptor();
    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    // Starts taking connections; the handler's connection is closed after it returns.
    void start(std::function<void(int connection)> handler);
    // Stops taking connections and waits for the thread; the destructor does it too.
    void stop();

    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // A descriptor that turns readable once the server stops.
    int stopped() const { return stopPipe_[0]; }
    // Waits until the connection has something to read: false once the server stops first.
    bool waitReadable(int connection) const;
    // Waits the time (-1: without end), or less when the server stops; false then.
    bool wait(int milliseconds) const;

private:
    void serve();

    std::string name_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::function<void(int)> handler_;
    std::thread thread_;
};

// Sends all of the data; false when the peer went away. Never raises SIGPIPE.
bool sendAll(int connection, const std::string& data);

} // namespace vx7::testing

#include "tests/support/service_http_server.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/deadline.h"

namespace vx7::testing {

namespace {

constexpr int ioTimeoutMs = 10'000;

// What the handler asked for the answer of the request on this thread's connection.
struct AnswerOverride {
    std::optional<std::string> reason;
    bool drop = false;
};
thread_local AnswerOverride currentOverride;

bool waitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ioTimeoutMs) > 0;
}

void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc == 0) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        ip = text;
        port = ntohs(address.sin_port);
    }
}

// The connection as httplib reads and writes it; the first status line other than
// "100 Continue" is where a replaced reason or a dropped connection takes effect.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(int fd) : fd_(fd) {}

    bool is_readable() const override { return waitFor(fd_, POLLIN); }
    bool is_writable() const override { return waitFor(fd_, POLLOUT); }
    ssize_t read(char* data, size_t size) override { return is_readable() ? ::recv(fd_, data, size, 0) : -1; }

    ssize_t write(const char* data, size_t size) override
    {
        std::string_view text(data, size);
        if (!answerStarted_ && text.starts_with("HTTP/1.1 ") && !text.starts_with("HTTP/1.1 100 ")) {
            answerStarted_ = true;
            if (currentOverride.drop) {
                ::shutdown(fd_, SHUT_RDWR);
                return -1;
            }
            if (currentOverride.reason) {
                auto lineEnd = text.find("\r\n");
                std::string rewritten = std::string(text.substr(0, 12)) + " " + *currentOverride.reason;
                rewritten += text.substr(lineEnd);
                return sendAll(rewritten) ? static_cast<ssize_t>(size) : -1;
            }
        }
        return sendAll(text) ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    bool sendAll(std::string_view text)
    {
        while (!text.empty()) {
            if (!is_writable()) {
                return false;
            }
            auto sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    int fd_;
    bool answerStarted_ = false;
};

// One thread per connection, so that answers held by a test never starve the others.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> work) override
    {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(work));
    }
    void shutdown() override
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

} // namespace

class ServiceHttpServer::Server : public httplib::Server {
public:
    Server() : stopped_(::eventfd(0, EFD_CLOEXEC)) {}
    ~Server() override { ::close(stopped_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Connections that have sent nothing yet are closed at once.
    void stopWaiting() { ::eventfd_write(stopped_, 1); }

private:
    bool process_and_close_socket(socket_t fd) override
    {
        currentOverride = {};
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        bool ok = false;
        // A browser opens connections ahead that may never carry a request; they must not keep
        // the server from stopping.
        if (requestArrives(fd)) {
            ConnectionStream stream(fd);
            bool closed = false;
            ok = process_request(stream, true, closed, nullptr);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return ok;
    }

    bool requestArrives(int fd) const
    {
        pollfd entries[] = {{fd, POLLIN, 0}, {stopped_, POLLIN, 0}};
        return ::poll(entries, 2, ioTimeoutMs) > 0 && (entries[0].revents != 0) && entries[1].revents == 0;
    }

    int stopped_;
};

ServiceHttpServer::ServiceHttpServer(Handler handler) : server_(std::make_unique<Server>())
{
    server_->new_task_queue = [] { return new ThreadPerConnection(); };
    auto serve = [handler](const httplib::Request& request, httplib::Response& response) { handler(request, response); };
    const std::string everything = ".*";
    server_->Get(everything, serve);
    server_->Post(everything, serve);
    server_->Put(everything, serve);
    server_->Delete(everything, serve);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("The loopback server could not bind a port");
    }
    listener_ = std::thread([this] {
        server_->listen_after_bind();
        listenerEnded_ = true;
    });
    // stop() only takes effect once the listener runs its accept loop, which takes a moment.
    pollUntil([this] { return server_->is_running() || listenerEnded_; }, std::chrono::seconds(10));
    if (listenerEnded_) {
        listener_.join();
        throw std::runtime_error("The loopback server could not listen");
    }
}

ServiceHttpServer::~ServiceHttpServer()
{
    server_->stop();
    server_->stopWaiting();
    listener_.join();
}

void ServiceHttpServer::setReason(std::string reason)
{
    currentOverride.reason = std::move(reason);
}

void ServiceHttpServer::dropConnection()
{
    currentOverride.drop = true;
}

} // namespace vx7::testing

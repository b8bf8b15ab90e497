#include "tests/support/loopback_server.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <strings.h>

#include <httplib.h>

#include "tests/support/deadline.h"

namespace vx7::testing {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Entries that the server library adds to the headers itself.
bool isServerNote(const std::string& name)
{
    for (const char* note : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
        if (name == note) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string LoopbackRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

bool LoopbackRequest::hasHeader(std::string_view name) const
{
    for (const auto& entry : headers) {
        if (sameName(entry.first, name)) {
            return true;
        }
    }
    return false;
}

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& handlers)
    : server_(std::make_unique<httplib::Server>())
{
    if (handlers) {
        handlers(*server_);
    }
    server_->set_keep_alive_timeout(1);
    // A request is recorded when it arrives; its body, which the server reads later, is added
    // before the answer goes out. Both hooks run on the thread that serves the request; a request
    // the server could not read (a TLS handshake, say) is answered without being recorded.
    static thread_local std::optional<std::size_t> current;
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        LoopbackRequest recorded{request.method, request.target, {}, {}};
        for (const auto& [name, value] : request.headers) {
            if (!isServerNote(name)) {
                recorded.headers.emplace(name, value);
            }
        }
        std::lock_guard lock(mutex_);
        current = requests_.size();
        requests_.push_back(std::move(recorded));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        if (current) {
            requests_.at(*current).body = request.body;
            current.reset();
        }
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("the loopback server cannot listen");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Stopping works only once the server runs.
    pollUntil([this] { return server_->is_running(); }, std::chrono::seconds(10));
}

LoopbackServer::~LoopbackServer()
{
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<LoopbackRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace vx7::testing

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include <curl/curl.h>

#include "winapi/http_core.h"

namespace winapi::detail {

// The sockets that transfers opened for a connection of their own, each with the transfer that
// owns it, so that a transfer can ask the kernel how much of what it sent the peer has not yet
// acknowledged. Used on the engine's transfer thread only; it outlives every connection, so that
// libcurl may close a socket through it whenever it likes.
class OwnSockets {
public:
    void add(curl_socket_t socket, http::TransferId owner);
    // Closes the socket and forgets it (libcurl's close callback).
    int close(curl_socket_t socket);
    // The bytes written to the owner's sockets that the peer has not acknowledged yet.
    std::size_t unacknowledged(http::TransferId owner) const;

private:
    std::unordered_map<curl_socket_t, http::TransferId> owners_;
};

// Where a transfer's own sockets are kept, and under which transfer.
struct SocketOwner {
    OwnSockets* sockets = nullptr;
    http::TransferId id = 0;

    std::size_t unacknowledged() const { return sockets != nullptr ? sockets->unacknowledged(id) : 0; }
};

// Puts the easy handle's transfer on a connection of its own, whose sockets `owner` keeps; the
// owner must outlive the handle's connecting.
void useOwnConnection(CURL* easy, SocketOwner& owner);

// Whether a transfer with a silence or overall limit has answered in time: it has not when nothing
// moved for the silence time, or when its deadline passed. The time spent sending a large body
// does not count: from its first byte until the peer has acknowledged its last (or the answer
// begins) neither limit runs, only the transfer's low-speed rule, as for a download; after it
// the silence counts anew and the deadline moves on by that time.
class AnswerClock {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { goOn, silent, overdue };

    AnswerClock() = default;
    AnswerClock(std::optional<std::chrono::seconds> silence, std::optional<std::chrono::milliseconds> overall,
                Clock::time_point start);

    bool limited() const { return silence_ || deadline_; }
    // A leg starts; `followedBody` is the size of a body whose delivery it waits for.
    void beginLeg(Clock::time_point now, std::optional<std::int64_t> followedBody);
    // At each progress report of the leg: the body bytes received and sent so far, whether the
    // answer is held back by its reader, and how to learn what the peer has not acknowledged.
    Verdict check(Clock::time_point now, std::int64_t received, std::int64_t sent, bool paused,
                  const std::function<std::size_t()>& unacknowledged);

private:
    std::optional<std::chrono::seconds> silence_;
    std::optional<Clock::time_point> deadline_;
    std::int64_t moved_ = 0;
    Clock::time_point lastMoved_;
    std::optional<std::int64_t> followedBody_;
    std::optional<Clock::time_point> sendingSince_;
};

} // namespace winapi::detail

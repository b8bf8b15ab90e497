#include "winapi/src/answer_clock.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace winapi::detail {

namespace {

int onOwnSocket(void* user, curl_socket_t socket, curlsocktype)
{
    auto* owner = static_cast<SocketOwner*>(user);
    // The kernel then holds little more of the body than the service has taken, so that the
    // low-speed rule sees the upload as it goes: about two seconds of a 256 kbit/s uplink.
    int sendBuffer = 64 * 1024;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    owner->sockets->add(socket, owner->id);
    return CURL_SOCKOPT_OK;
}

int closeOwnSocket(void* user, curl_socket_t socket)
{
    return static_cast<OwnSockets*>(user)->close(socket);
}

} // namespace

void OwnSockets::add(curl_socket_t socket, http::TransferId owner)
{
    owners_[socket] = owner;
}

int OwnSockets::close(curl_socket_t socket)
{
    owners_.erase(socket);
    return ::close(socket);
}

std::size_t OwnSockets::unacknowledged(http::TransferId owner) const
{
    std::size_t total = 0;
    for (const auto& [socket, id] : owners_) {
        int bytes = 0;
        if (id == owner && ioctl(socket, SIOCOUTQ, &bytes) == 0 && bytes > 0) {
            total += static_cast<std::size_t>(bytes);
        }
    }
    return total;
}

void useOwnConnection(CURL* easy, SocketOwner& owner)
{
    // A fresh connection, closed at the end: its sockets are the ones this transfer opens.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onOwnSocket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &owner);
    // Through the engine's keeper, which outlives every connection.
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, closeOwnSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, owner.sockets);
}

AnswerClock::AnswerClock(std::optional<std::chrono::seconds> silence, std::optional<std::chrono::milliseconds> overall,
                         Clock::time_point start)
    : silence_(silence)
{
    if (overall) {
        deadline_ = start + *overall;
    }
}

void AnswerClock::beginLeg(Clock::time_point now, std::optional<std::int64_t> followedBody)
{
    moved_ = 0;
    lastMoved_ = now;
    followedBody_ = followedBody;
    sendingSince_.reset();
}

AnswerClock::Verdict AnswerClock::check(Clock::time_point now, std::int64_t received, std::int64_t sent, bool paused,
                                        const std::function<std::size_t()>& unacknowledged)
{
    if (followedBody_ && (sent > 0 || received > 0)) {
        if (!sendingSince_) {
            sendingSince_ = now;
        }
        if (received == 0 && (sent < *followedBody_ || unacknowledged() > 0)) {
            return Verdict::goOn;
        }
        if (deadline_) {
            *deadline_ += now - *sendingSince_;
        }
        followedBody_.reset();
        moved_ = received + sent;
        lastMoved_ = now;
        return Verdict::goOn;
    }
    if (deadline_ && now >= *deadline_) {
        return Verdict::overdue;
    }
    if (received + sent != moved_ || paused) {
        moved_ = received + sent;
        lastMoved_ = now;
        return Verdict::goOn;
    }
    if (!silence_ || now - lastMoved_ < *silence_) {
        return Verdict::goOn;
    }
    return Verdict::silent;
}

} // namespace winapi::detail

/*
 * Speaks the WebSocket protocol over a plain loopback TCP socket to carry JSON commands and
 * events. The constructor connects and performs the HTTP upgrade. call sends a masked text frame
 * through sendFrame, then reads whole messages through receiveMessage until the reply with its id
 * arrives, queueing any events it meets. receiveMessage reads exact byte counts through
 * readExactly. nextEvent drains that queue before it reads more. Every wait goes through waitReady
 * with a deadline, so a silent browser ends in an exception, not a hang.
 */
#include "tests/support/devtools_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include "tests/support/deadline.h"

namespace vx7::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The poll timeout is recomputed from the deadline on each try, so an interrupted poll (EINTR)
// does not extend the wait. Past the deadline the timeout is 0, and a socket that is not ready at
// once throws.
void waitReady(int socket, short events, Clock::time_point deadline)
{
    pollfd entry{socket, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, remainingMilliseconds(deadline));
        if (ready > 0) {
            return;
        }
        if (ready == 0) {
            throw std::runtime_error("devtools: no answer before the deadline");
        }
        if (errno != EINTR) {
            throw std::runtime_error(std::string("devtools: poll failed: ") + std::strerror(errno));
        }
    }
}

void writeAll(int socket, std::string_view data, Clock::time_point deadline)
{
    while (!data.empty()) {
        waitReady(socket, POLLOUT, deadline);
        // MSG_NOSIGNAL makes a write to a closed connection fail here, instead of raising a
        // SIGPIPE that would end the test process.
        const auto written = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw std::runtime_error("devtools: the connection broke");
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

DevToolsClient DevToolsClient::fromActivePortFile(const std::filesystem::path& file)
{
    std::ifstream in(file);
    int port = 0;
    std::string path;
    // The file must hold a positive port and then a path starting with "/", separated by
    // whitespace; anything else throws and names the file.
    if (!(in >> port >> path) || port <= 0 || !path.starts_with('/')) {
        throw std::runtime_error("devtools: unreadable " + file.string());
    }
    return DevToolsClient(port, path);
}

DevToolsClient::DevToolsClient(int port, const std::string& path)
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (socket_ >= 0) {
            ::close(socket_);
        }
        throw std::runtime_error("devtools: cannot connect to port " + std::to_string(port));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    writeAll(socket_,
             "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dngxZGV2dG9vbHN0ZXN0IQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
             deadline);
    // The handshake's answer ends with an empty line; frames follow only after a request.
    std::string head;
    // Reads the head one byte at a time, so no byte past the blank line is taken from the socket
    // and lost to receiveMessage.
    while (!head.ends_with("\r\n\r\n")) {
        char c = 0;
        readExactly(&c, 1, deadline);
        head.push_back(c);
    }
    if (!head.starts_with("HTTP/1.1 101")) {
        ::close(socket_);
        throw std::runtime_error("devtools: handshake refused: " + head.substr(0, head.find('\r')));
    }
}

// The moved-from client is left with socket -1, so its destructor closes nothing.
DevToolsClient::DevToolsClient(DevToolsClient&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), nextId_(other.nextId_), events_(std::move(other.events_))
{
}

DevToolsClient::~DevToolsClient()
{
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

nlohmann::json DevToolsClient::call(const std::string& method, nlohmann::json params, const std::string& sessionId,
                                    std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Ids start at 1, so a reply without an "id", which value() reads as 0, never matches.
    const int id = nextId_++;
    nlohmann::json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) {
        message["sessionId"] = sessionId;
    }
    sendFrame(0x1, message.dump());
    for (;;) {
        // Parsing without exceptions gives a discarded value for text that is not JSON; that value
        // is not an object and is skipped.
        auto reply = nlohmann::json::parse(receiveMessage(deadline), nullptr, false);
        if (reply.is_object() && reply.contains("method")) {
            // Events that arrive while waiting are kept, at most 1000; the oldest is dropped to
            // make room.
            if (events_.size() == 1000) {
                events_.pop_front();
            }
            events_.push_back(std::move(reply));
            continue;
        }
        if (!reply.is_object() || reply.value("id", 0) != id) {
            continue; // the reply to an abandoned call
        }
        if (reply.contains("error")) {
            throw std::runtime_error("devtools: " + method + ": " + reply["error"].dump());
        }
        return reply.value("result", nlohmann::json::object());
    }
}

nlohmann::json DevToolsClient::nextEvent(Clock::time_point deadline)
{
    while (events_.empty()) {
        auto message = nlohmann::json::parse(receiveMessage(deadline), nullptr, false);
        if (message.is_object() && message.contains("method")) {
            events_.push_back(std::move(message));
        }
    }
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void DevToolsClient::sendFrame(int opcode, std::string_view payload)
{
    // A client masks every frame it sends.
    static thread_local std::mt19937 random{std::random_device{}()};
    std::string frame;
    // 0x80 sets the final bit, so every frame sent is a whole message.
    frame.push_back(static_cast<char>(0x80 | opcode));
    // The length takes 7 bits below 126; up to 0xFFFF it is 126 followed by two big-endian bytes;
    // above that it is 127 followed by eight. A 300-byte payload gives 0xFE, 0x01, 0x2C, where the
    // high bit of the first byte is the mask flag.
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(0x80 | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(payload.size() >> 8));
        frame.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF));
        }
    }
    // A fresh 4-byte mask for each frame; payload byte i is XORed with mask byte i mod 4.
    std::array<char, 4> mask{};
    for (auto& byte : mask) {
        byte = static_cast<char>(random() & 0xFF);
    }
    frame.append(mask.data(), mask.size());
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    }
    writeAll(socket_, frame, Clock::now() + std::chrono::seconds(10));
}

std::string DevToolsClient::receiveMessage(Clock::time_point deadline)
{
    std::string message;
    for (;;) {
        std::array<unsigned char, 2> head{};
        readExactly(reinterpret_cast<char*>(head.data()), 2, deadline);
        // The high bit marks a message's last frame and the low four bits are the opcode. The
        // second byte's low 7 bits hold the length, or 126/127 when a longer length field follows.
        const bool final = (head[0] & 0x80) != 0;
        const int opcode = head[0] & 0x0F;
        uint64_t length = head[1] & 0x7F;
        if (length >= 126) {
            std::array<unsigned char, 8> extended{};
            const std::size_t size = length == 126 ? 2 : 8;
            readExactly(reinterpret_cast<char*>(extended.data()), size, deadline);
            length = 0;
            for (std::size_t i = 0; i < size; ++i) {
                length = (length << 8) | extended[i];
            }
        }
        // A length above 1 GiB throws before any memory is allocated for it.
        if (length > (uint64_t{1} << 30)) {
            throw std::runtime_error("devtools: frame too large");
        }
        std::string payload(static_cast<std::size_t>(length), '\0');
        // The payload is read before the opcode is checked, so the next frame starts where the
        // socket stands.
        readExactly(payload.data(), payload.size(), deadline);
        if (opcode == 0x8) {
            throw std::runtime_error("devtools: the browser closed the connection");
        }
        // A ping is answered with a pong carrying the same payload, and pongs are dropped. Control
        // frames may therefore come between the pieces of a message without breaking it up.
        if (opcode == 0x9) {
            sendFrame(0xA, payload);
            continue;
        }
        if (opcode == 0xA) {
            continue;
        }
        message += payload;
        if (final) {
            return message;
        }
    }
}

void DevToolsClient::readExactly(char* out, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        waitReady(socket_, POLLIN, deadline);
        // recv returning 0 means the peer closed, which throws like an error; short reads just
        // continue the loop.
        const auto got = ::recv(socket_, out, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw std::runtime_error("devtools: the connection closed");
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
}

} // namespace vx7::testing

#pragma once

// The stand-in's HTTP engine (libcurl), on which its HTTP interfaces are built. Redirects are
// followed, compressed answers decoded, cookies kept in memory per session; nothing is cached.
// A redirect from https to http is refused (ERROR_HTTP_REDIRECT_FAILED), and so is a 307 or 308
// that would send the request's body to another origin; any other redirect to another origin
// goes without the caller's Authorization, Proxy-Authorization and Cookie headers.
// Every HTTP status is a response; only transport failures are failures. A server certificate
// that is refused fails with the code of its fault (ERROR_INTERNET_SEC_CERT_DATE_INVALID,
// ERROR_INTERNET_SEC_CERT_CN_INVALID, ERROR_INTERNET_INVALID_CA, ERROR_INTERNET_SEC_CERT_REVOKED,
// else ERROR_INTERNET_SEC_INVALID_CERT); any other failed TLS exchange with
// ERROR_INTERNET_SECURITY_CHANNEL_ERROR.
//
// Host mapping: the environment variable VX7_WINAPI_HOST_MAP (read once, at first use) lists
// origins to send to a loopback origin instead, as "from=to" pairs separated by commas, for example
// "https://www.valmerik.com=http://127.0.0.1:8080". Every request, and every redirect, to a
// mapped origin (scheme, host and port) goes to the other one instead, with path and query kept;
// an entry whose target is not a loopback address is ignored.
// Tests and demos use it to reach a server on loopback with the program's fixed addresses.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "winapi/base.h"

namespace winapi::http {

struct Header {
    std::string name;
    std::string value;
};

struct Response;

// What a body sink did with a chunk. `later` leaves the chunk with the engine, which hands it
// over again once Session::resume is called with the transfer's id; `stop` ends the transfer
// with ERROR_CANCELLED.
enum class BodyAnswer { taken, later, stop };

using TransferId = uint64_t;

struct Request {
    std::string method = "GET";
    std::string url;
    // Sent as given; the engine adds no Accept or Expect header and no Content-Type of its own.
    std::vector<Header> headers;
    std::vector<uint8_t> body;
    std::string userAgent;
    // Redirects followed before the transfer fails with ERROR_HTTP_REDIRECT_FAILED; with 0 a
    // redirect answer is handed back as it is.
    int maxRedirects = 10;
    std::chrono::seconds connectTimeout{30};
    // A transfer that moves less than one byte per second for this long is aborted.
    std::chrono::seconds lowSpeedTime{60};
    // When set, a transfer that moves no byte at all for this long (a server that takes the
    // request and stays silent) fails with ERROR_INTERNET_TIMEOUT; a paused body does not count.
    std::optional<std::chrono::seconds> silenceTimeout;
    // When set, a transfer that has not ended this long after it was started, redirects
    // included, fails with ERROR_INTERNET_TIMEOUT, however steadily the answer comes.
    // The time spent sending a body of more than 64 KiB counts against neither limit: from its
    // first byte until the server has received its last, or the answer begins, only the
    // low-speed rule holds. Such a body goes on a connection of its own.
    std::optional<std::chrono::milliseconds> overallTimeout;
    // When set, the body of the final answer comes here chunk by chunk, with the answer's status
    // and headers in `head`, instead of into Response::body (see BodyAnswer).
    std::function<BodyAnswer(const Response& head, std::span<const uint8_t> data)> bodySink;
    // A final answer whose body grows past this many bytes ends the transfer with
    // ERROR_HTTP_INVALID_SERVER_RESPONSE, whether the body is kept or goes to the sink. The
    // bytes are counted as they are decoded, so a small compressed answer cannot grow past it.
    std::optional<std::size_t> maxBodySize;
};

struct Response {
    int32_t statusCode = 0;
    std::string reason;
    // The Content-Type header as the server sent it (with its parameters); empty without one.
    std::string contentType;
    std::vector<Header> headers;
    std::vector<uint8_t> body;
};

struct Failure {
    // An internet error code (ERROR_INTERNET_*, ERROR_HTTP_*), or ERROR_CANCELLED.
    DWORD code;
    // What went wrong, in the engine's words.
    std::string detail;
    // Whether the detail is the transfer library's message, which it makes from what the network
    // delivered: the host of a redirect's address, a certificate's names, a header. False for the
    // engine's own words ("No answer for 10 s") and the library's fixed text for the code.
    bool detailFromPeer = false;
};

using Result = std::expected<Response, Failure>;
using Completion = std::move_only_function<void(Result)>;

// One cookie store and one transfer thread; any number of transfers run at the same time.
class Session {
public:
    Session();
    // Transfers still running complete with ERROR_CANCELLED before it returns.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the transfer and returns; the completion runs later on the session's transfer thread.
    TransferId start(Request request, Completion completion);
    // Goes on with a transfer whose body sink answered `later`; nothing for one that has ended.
    void resume(TransferId transfer);
    // Runs the transfer and waits for it; never call it from a completion.
    Result perform(Request request);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace winapi::http

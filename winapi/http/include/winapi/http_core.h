#pragma once

// The stand-in's HTTP engine (libcurl), on which its HTTP interfaces are built. Redirects are
// followed, compressed answers decoded, cookies kept in memory per session; nothing is cached.
// Every HTTP status is a response; only transport failures are failures.
//
// Host mapping: the environment variable VX7_WINAPI_HOST_MAP lists origins to send elsewhere,
// as "from=to" pairs separated by commas, for example
// "https://www.valmerik.com=http://127.0.0.1:8080". Every request, and every redirect, to a
// mapped origin (scheme, host and port) goes to the other one instead, with path and query kept.
// Tests and demos use it to reach a server on loopback with the program's fixed addresses.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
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
    // When set, the body of the final answer comes here chunk by chunk, with the answer's status
    // and headers in `head`, instead of into Response::body. Returning false ends the transfer
    // with ERROR_CANCELLED.
    std::function<bool(const Response& head, std::span<const uint8_t> data)> bodySink;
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
    void start(Request request, Completion completion);
    // Runs the transfer and waits for it; never call it from a completion.
    Result perform(Request request);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace winapi::http

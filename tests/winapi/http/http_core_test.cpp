#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include "tests/support/deadline.h"
#include "tests/support/endless_body.h"
#include "tests/support/loopback_server.h"
#include "winapi/http_core.h"
#include "winapi/internet_errors.h"
#include "winapi/src/host_map.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/testing/overall_time_limit.h"

namespace {

using vx7::testing::LoopbackServer;
using winapi::http::Request;
using winapi::http::Session;

std::string text(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

Request get(const std::string& url)
{
    Request request;
    request.url = url;
    return request;
}

Request post(const std::string& url, const std::string& body, const std::string& contentType)
{
    Request request;
    request.method = "POST";
    request.url = url;
    request.body.assign(body.begin(), body.end());
    if (!contentType.empty()) {
        request.headers.push_back({"Content-Type", contentType});
    }
    return request;
}

std::string gzip(const std::string& plain)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(plain.size() + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Lets a handler hold its answer back until the test releases it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
    }
    // Whether it was released within the time (a handler that paces its answer).
    bool releasedWithin(std::chrono::milliseconds time)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, time, [this] { return open; });
    }
};

class HttpCore : public ::testing::Test {
protected:
    // Handlers may still wait on the gate after the test body: open it before the server stops.
    ~HttpCore() override { gate_.release(); }

    Gate gate_;
    LoopbackServer server_;
    Session session_;
};

TEST_F(HttpCore, EveryStatusIsAResponseWithReasonTypeAndBody)
{
    server_.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("no such page", "text/html; charset=utf-8");
    });
    server_.server().Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });

    auto missing = session_.perform(get(server_.url("/missing")));
    ASSERT_TRUE(missing) << missing.error().detail;
    EXPECT_EQ(missing->statusCode, 404);
    EXPECT_EQ(missing->reason, "Not Found");
    EXPECT_EQ(missing->contentType, "text/html; charset=utf-8");
    EXPECT_EQ(text(missing->body), "no such page");

    auto empty = session_.perform(get(server_.url("/empty")));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->statusCode, 204);
    EXPECT_EQ(empty->contentType, "");
    EXPECT_TRUE(empty->body.empty());
}

TEST_F(HttpCore, SendsOnlyTheGivenHeadersAndTheBodyUnchanged)
{
    server_.server().Post("/rpc", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    std::string big(200000, 'x'); // large enough for a client to ask the server to continue first
    auto withType = post(server_.url("/rpc"), big, "application/json");
    withType.userAgent = "Agent/1 (test)";
    ASSERT_TRUE(session_.perform(std::move(withType)));
    ASSERT_TRUE(session_.perform(post(server_.url("/rpc"), "raw", "")));

    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].body == big);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "Agent/1 (test)");
    for (const auto& request : requests) {
        EXPECT_FALSE(request.hasHeader("Expect"));
        EXPECT_FALSE(request.hasHeader("Accept"));
        for (const auto& [name, value] : request.headers) {
            EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept-Encoding" || name == "Content-Type"
                        || name == "Content-Length")
                << name;
        }
    }
    EXPECT_FALSE(requests[1].hasHeader("Content-Type"));
    EXPECT_EQ(requests[1].body, "raw");
}

TEST_F(HttpCore, FollowsRedirectsThroughTheHostMap)
{
    winapi::testing::ScopedHostMapping mapping("https://www.valmerik.com", server_.origin());
    server_.server().Post("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://www.valmerik.com/new", 302);
    });
    server_.server().Post("/keep", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new", 307);
    });
    auto answer = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + ":" + request.body, "text/plain");
    };
    server_.server().Get("/new", answer);
    server_.server().Post("/new", answer);
    server_.server().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop", 302);
    });

    auto moved = session_.perform(post("https://www.valmerik.com/old", "data", "text/plain"));
    ASSERT_TRUE(moved) << moved.error().detail;
    EXPECT_EQ(moved->statusCode, 200);
    EXPECT_EQ(text(moved->body), "GET:");
    auto kept = session_.perform(post("https://www.valmerik.com/keep", "data", "text/plain"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(text(kept->body), "POST:data");

    auto looping = session_.perform(get(server_.url("/loop")));
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().code, ERROR_HTTP_REDIRECT_FAILED);
}

TEST_F(HttpCore, RedirectsKeepCredentialsWithinTheOriginAndNeverDropToHttp)
{
    winapi::testing::ScopedHostMapping www("https://www.valmerik.com", server_.origin());
    winapi::testing::ScopedHostMapping cdn("https://cdn.valmerik.com", server_.origin());
    server_.server().Get("/same", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/echo", 302);
    });
    server_.server().Get("/other", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://cdn.valmerik.com/echo", 302);
    });
    server_.server().Get("/plain", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://www.valmerik.com/echo", 302);
    });
    server_.server().Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Authorization") + "|" + request.get_header_value("Cookie") + "|"
                                 + request.get_header_value("Proxy-Authorization") + "|"
                                 + request.get_header_value("X-Other"),
                             "text/plain");
    });
    struct Case {
        const char* path;
        const char* seen; // what /echo received; empty for a refused redirect
    };
    for (const Case& c : {Case{"/same", "Bearer t|a=1|Basic p|kept"}, Case{"/other", "|||kept"}, Case{"/plain", ""}}) {
        auto request = get(std::string("https://www.valmerik.com") + c.path);
        request.headers = {{"Authorization", "Bearer t"}, {"cookie", "a=1"}, {"Proxy-Authorization", "Basic p"},
                           {"X-Other", "kept"}};
        auto result = session_.perform(std::move(request));
        if (*c.seen == '\0') {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error().code, ERROR_HTTP_REDIRECT_FAILED);
        } else {
            ASSERT_TRUE(result) << c.path << ": " << result.error().detail;
            EXPECT_EQ(text(result->body), c.seen) << c.path;
        }
    }
}

TEST_F(HttpCore, ABodyPastTheLimitEndsTheTransfer)
{
    server_.server().Get("/ten", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("0123456789", "text/plain");
    });
    for (bool sink : {false, true}) {
        for (std::size_t limit : {10u, 9u}) {
            std::string received;
            auto request = get(server_.url("/ten"));
            request.maxBodySize = limit;
            if (sink) {
                request.bodySink = [&received](const winapi::http::Response&, std::span<const uint8_t> data) {
                    received.append(data.begin(), data.end());
                    return winapi::http::BodyAnswer::taken;
                };
            }
            auto result = session_.perform(std::move(request));
            if (limit == 10) {
                ASSERT_TRUE(result) << result.error().detail;
                EXPECT_EQ(sink ? received : text(result->body), "0123456789");
            } else {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error().code, ERROR_HTTP_INVALID_SERVER_RESPONSE);
                EXPECT_LE(received.size(), limit);
            }
        }
    }
}

TEST_F(HttpCore, AnEndlessOrInflatingBodyEndsAtTheLimitAsItArrives)
{
    using vx7::testing::EndlessBody;
    EndlessBody plain(EndlessBody::Encoding::identity);
    EndlessBody bomb(EndlessBody::Encoding::gzip);
    server_.server().Get("/plain", [&](const httplib::Request&, httplib::Response& response) { plain.answer(response); });
    server_.server().Get("/bomb", [&](const httplib::Request&, httplib::Response& response) { bomb.answer(response); });
    constexpr std::size_t limit = 1 << 20;
    for (const char* path : {"/plain", "/bomb"}) {
        for (bool sink : {false, true}) {
            SCOPED_TRACE(std::string(path) + (sink ? " to a sink" : ""));
            std::size_t received = 0;
            auto request = get(server_.url(path));
            request.maxBodySize = limit;
            if (sink) {
                request.bodySink = [&received](const winapi::http::Response&, std::span<const uint8_t> data) {
                    received += data.size();
                    return winapi::http::BodyAnswer::taken;
                };
            }
            auto result = session_.perform(std::move(request));
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, ERROR_HTTP_INVALID_SERVER_RESPONSE);
            EXPECT_EQ(result.error().detail, "The answer is longer than 1048576 bytes");
            EXPECT_LE(received, limit);
        }
    }
    // The transfer ended soon after the limit, not when the server gave up.
    EXPECT_LT(plain.sent(), 2 * (limit + (std::size_t{16} << 20)));
}

TEST_F(HttpCore, ARedirectThatWouldResendABodyToAnotherOriginIsRefused)
{
    winapi::testing::ScopedHostMapping www("https://www.valmerik.com", server_.origin());
    winapi::testing::ScopedHostMapping other("https://login.example.com", server_.origin());
    for (auto [path, target, status] : {std::tuple{"/login/same/307", "https://www.valmerik.com/echo", 307},
                                        std::tuple{"/login/away/307", "https://login.example.com/echo", 307},
                                        std::tuple{"/login/away/308", "https://login.example.com/echo", 308},
                                        std::tuple{"/login/away/302", "https://login.example.com/echo", 302}}) {
        server_.server().Post(path, [to = std::string(target), code = status](const httplib::Request&,
                                                                              httplib::Response& response) {
            response.set_redirect(to, code);
        });
    }
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + ":" + request.body, "text/plain");
    };
    server_.server().Get("/echo", echo);
    server_.server().Post("/echo", echo);
    const std::string form = "username=ann&password=secret";
    struct Case {
        const char* path;
        std::string body;
        const char* echoed; // empty for a refused redirect
    };
    const Case cases[] = {
        {"/login/same/307", form, "POST:username=ann&password=secret"},
        {"/login/away/307", form, ""},
        {"/login/away/308", form, ""},
        {"/login/away/307", "", "POST:"}, // no body to resend
        {"/login/away/302", form, "GET:"}, // goes on as a GET without the body
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + std::to_string(c.body.size()) + " bytes");
        auto before = server_.requests().size();
        auto result = session_.perform(post("https://www.valmerik.com" + std::string(c.path), c.body,
                                            c.body.empty() ? "" : "application/x-www-form-urlencoded"));
        if (*c.echoed == '\0') {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, ERROR_HTTP_REDIRECT_FAILED);
            EXPECT_EQ(server_.requests().size(), before + 1); // the body never went on
        } else {
            ASSERT_TRUE(result) << result.error().detail;
            EXPECT_EQ(text(result->body), c.echoed);
        }
    }
}

TEST_F(HttpCore, ASinkHoldsTheBodyBackUntilResumed)
{
    const std::string big(3 << 20, 'b');
    server_.server().Get("/big", [&big](const httplib::Request&, httplib::Response& response) {
        response.set_content(big, "application/octet-stream");
    });
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t received = 0;
    bool held = false;
    auto request = get(server_.url("/big"));
    // Takes one chunk, then holds the transfer back each time until the test resumes it.
    request.bodySink = [&](const winapi::http::Response&, std::span<const uint8_t> data) {
        std::lock_guard lock(mutex);
        if (held) {
            return winapi::http::BodyAnswer::later;
        }
        received += data.size();
        held = true;
        changed.notify_all();
        return winapi::http::BodyAnswer::taken;
    };
    std::optional<winapi::http::Result> result;
    auto id = session_.start(std::move(request), [&](winapi::http::Result outcome) {
        std::lock_guard lock(mutex);
        result = std::move(outcome);
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    while (!result) {
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held || result; }));
        if (held) {
            held = false;
            session_.resume(id);
        }
    }
    ASSERT_TRUE(*result) << result->error().detail;
    EXPECT_EQ(received, big.size());
}

TEST(HostMap, SendsRequestsOnlyToLoopbackTargets)
{
    struct Case {
        const char* target;
        bool mapped;
    };
    for (const Case& c : {Case{"http://127.0.0.1:8080", true}, Case{"http://127.8.9.10:81", true},
                          Case{"http://[::1]:8080", true}, Case{"http://localhost:8080", true},
                          Case{"http://192.0.2.7:8080", false}, Case{"https://elsewhere.example", false},
                          Case{"http://0.0.0.0:8080", false}, Case{"http://127.0.0.1.example:80", false}}) {
        auto mapped = winapi::detail::mapUrl("https://www.valmerik.com/a?b=c", std::string("https://www.valmerik.com=") + c.target);
        EXPECT_EQ(mapped != "https://www.valmerik.com/a?b=c", c.mapped) << c.target << " -> " << mapped;
    }
    EXPECT_EQ(winapi::detail::mapUrl("https://www.valmerik.com/a", "https://www.valmerik.com=http://127.0.0.1:81"),
              "http://127.0.0.1:81/a");
}

TEST_F(HttpCore, DecodesCompressedAnswersAndKeepsCookiesPerSession)
{
    const std::string plain(5000, 'a');
    server_.server().Get("/packed", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(gzip(plain), "application/octet-stream");
    });
    server_.server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=abc; Path=/");
        response.set_content("ok", "text/plain");
    });
    server_.server().Get("/whoami", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });

    auto packed = session_.perform(get(server_.url("/packed")));
    ASSERT_TRUE(packed);
    EXPECT_EQ(text(packed->body), plain);

    ASSERT_TRUE(session_.perform(get(server_.url("/login"))));
    EXPECT_EQ(text(session_.perform(get(server_.url("/whoami")))->body), "session=abc");
    Session other;
    EXPECT_EQ(text(other.perform(get(server_.url("/whoami")))->body), "");
}

TEST_F(HttpCore, TransportFailuresCarryInternetErrorCodes)
{
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    struct Case {
        std::string url;
        DWORD code;
    };
    const std::vector<Case> cases{
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", ERROR_INTERNET_CANNOT_CONNECT},
        {"ftp://127.0.0.1/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"http://", ERROR_INTERNET_INVALID_URL},
        // Plain HTTP answers the TLS handshake.
        {"https://127.0.0.1:" + std::to_string(server_.port()) + "/", ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    };
    for (const auto& c : cases) {
        auto result = session_.perform(get(c.url));
        ASSERT_FALSE(result) << c.url;
        EXPECT_EQ(result.error().code, c.code) << c.url;
        EXPECT_FALSE(result.error().detail.empty());
    }
}

// The transfer library's failure texts may quote what the network delivered (here the host of a
// redirect's address) and say so; the engine's own words do not.
TEST_F(HttpCore, AFailureTellsWhetherItsTextIsTheLibrarysAboutWhatThePeerSent)
{
    winapi::testing::ScopedHostMapping www("https://www.valmerik.com", server_.origin());
    server_.server().Get("/away", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://P4ss-port-7834..invalid:1/x", 303);
    });
    server_.server().Get("/plain", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://www.valmerik.com/x", 302);
    });
    struct Case {
        std::string url;
        DWORD code;
        std::string detail;
        bool fromPeer;
    };
    const Case cases[] = {
        {server_.url("/away"), ERROR_INTERNET_NAME_NOT_RESOLVED, "Could not resolve host: P4ss-port-7834..invalid",
         true},
        {"https://www.valmerik.com/plain", ERROR_HTTP_REDIRECT_FAILED, "Redirect from https to http refused", false},
    };
    for (const auto& c : cases) {
        auto result = session_.perform(get(c.url));
        ASSERT_FALSE(result) << c.url;
        EXPECT_EQ(result.error().code, c.code) << c.url;
        EXPECT_EQ(result.error().detail, c.detail) << c.url;
        EXPECT_EQ(result.error().detailFromPeer, c.fromPeer) << c.url;
    }
}

TEST_F(HttpCore, AStalledTransferIsAbortedWhileOthersGoOn)
{
    server_.server().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            gate_.wait();
            sink.done();
            return true;
        });
    });
    server_.server().Get("/quick", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("quick", "text/plain");
    });

    std::promise<winapi::http::Result> stalled;
    auto request = get(server_.url("/stall"));
    request.lowSpeedTime = std::chrono::seconds(1);
    session_.start(std::move(request), [&](winapi::http::Result result) { stalled.set_value(std::move(result)); });
    EXPECT_EQ(text(session_.perform(get(server_.url("/quick")))->body), "quick");

    auto result = stalled.get_future().get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ERROR_INTERNET_TIMEOUT);
}

// A server that takes the request and sends nothing has not answered once the request's silence
// time has passed; a body that comes slowly keeps the transfer going.
TEST_F(HttpCore, ASilentServerHasNotAnswered)
{
    server_.server().Post("/silent", [this](const httplib::Request&, httplib::Response& response) {
        gate_.wait();
        response.set_content("late", "text/plain");
    });
    auto request = get(server_.url("/silent"));
    request.method = "POST";
    request.body = {'{', '}'};
    request.silenceTimeout = std::chrono::seconds(1);
    auto result = session_.perform(std::move(request));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(result.error().detail, "No answer for 1 s");
    EXPECT_FALSE(result.error().detailFromPeer);
}

// A server that drips its answer, a byte at a time, is never silent, yet a transfer with an
// overall limit ends at it, a redirect included; a test's cap shortens a longer limit.
TEST_F(HttpCore, ADrippingServerHasNotAnsweredOnceTheOverallLimitHasPassed)
{
    server_.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/drip");
    });
    server_.server().Get("/drip", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100, "text/plain", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
            return !gate_.releasedWithin(std::chrono::milliseconds(200)) && sink.write("x", 1);
        });
    });
    auto failureWithin = [this](std::chrono::milliseconds limit) {
        auto request = get(server_.url("/moved"));
        request.silenceTimeout = std::chrono::seconds(10);
        request.overallTimeout = limit;
        auto result = session_.perform(std::move(request));
        EXPECT_FALSE(result);
        EXPECT_EQ(result ? 0 : result.error().code, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
        return result ? std::string() : result.error().detail;
    };
    EXPECT_EQ(failureWithin(std::chrono::seconds(1)), "The answer did not end within 1 s");
    winapi::testing::ScopedOverallTimeLimit cap(std::chrono::milliseconds(700));
    EXPECT_EQ(failureWithin(std::chrono::seconds(60)), "The answer did not end within 700 ms");
}

TEST_F(HttpCore, ClosingTheSessionCancelsWhatIsStillRunning)
{
    server_.server().Get("/hold", [this](const httplib::Request&, httplib::Response& response) {
        gate_.wait();
        response.set_content("late", "text/plain");
    });
    std::promise<winapi::http::Result> outcome;
    {
        Session closing;
        closing.start(get(server_.url("/hold")), [&](winapi::http::Result result) { outcome.set_value(std::move(result)); });
        vx7::testing::pollUntil([&] { return !server_.requests().empty(); }, std::chrono::seconds(10));
    }
    auto result = outcome.get_future().get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ERROR_CANCELLED);
}

} // namespace

/*
 * Exercises the WinHTTP client against a local loopback HTTP server: the body and User-Agent, the
 * exact text of each failure, the read limit, streaming into a sink, host mapping, and a stop in
 * each phase of a request. The fixture registers its routes before any test runs and wraps get()
 * to turn the byte body into a string. It also records the count of calls made with closed handles
 * when it is built, so that TearDown can check that no such call was added. HttpClientStop adds a
 * second server whose handlers park on a Gate, so the test can send a stop while the client waits
 * for the answer or for the rest of the body.
 */
#include "updater/http_client.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/error_of.h"
#include "tests/support/loopback_server.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/testing/internet_handles.h"

namespace {

using vx7::updater::HttpClient;

using vx7::testing::errorOf;

class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest()
    {
        // Echoes the q query parameter, so a test sees that the query reached the server: "?q=1"
        // answers "manifest 1".
        server_.server().Get("/vx7/update.json", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("manifest " + request.get_param_value("q"), "application/json");
        });
        server_.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
            // 1 << 20 is 1048576 bytes of 'b', large enough to need many reads and to exceed the
            // limit used below.
            response.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
        });
    }

    // The stand-in counts (and reports) every call with a closed handle.
    void TearDown() override { EXPECT_EQ(winapi::testing::winHttpCallsOnClosedHandles(), closedHandleCalls_); }

    // A default stop_token has no stop state and so never reports a stop.
    std::string get(const std::string& url, std::stop_token stop = {})
    {
        auto body = client_.get(url, stop);
        return {body.begin(), body.end()};
    }

    // Members initialize in declaration order, so this count is taken before server_ and client_
    // exist, and earlier calls in the process are left out of the TearDown check.
    std::size_t closedHandleCalls_ = winapi::testing::winHttpCallsOnClosedHandles();
    vx7::testing::LoopbackServer server_;
    HttpClient client_;
};

TEST_F(HttpClientTest, GetsTheBodyWithTheFixedUserAgent)
{
    EXPECT_EQ(get(server_.url("/vx7/update.json?q=1")), "manifest 1");
    // The server keeps its requests in arrival order; at(0) throws if none arrived.
    auto request = server_.requests().at(0);
    EXPECT_EQ(request.target, "/vx7/update.json?q=1");
    EXPECT_EQ(request.header("User-Agent"), "VX7 Updater/1.0");
}

TEST_F(HttpClientTest, FailuresCarryTheirTexts)
{
    std::stop_source stopped;
    // The stop is requested before the call, so the /big case ends as a cancellation rather than
    // returning the body.
    stopped.request_stop();
    const struct {
        std::string url;
        std::stop_token stop;
        std::string expected;
    } cases[] = {
        {server_.url("/missing"), {}, "Server returned status code 404"},
        {server_.url("/big"), stopped.get_token(), "Operation cancelled by user"},
        // Plain HTTP answered to TLS: the https address was asked for securely.
        {"https://127.0.0.1:" + std::to_string(server_.port()) + "/vx7/update.json", {}, "A security error occurred"},
        {"ftp://127.0.0.1/x", {}, "The URL does not use a recognized protocol"},
        {"http://127.0.0.1:99999/x", {}, "The URL is invalid"},
        {"http://127.0.0.1:1/x", {}, "A connection with the server could not be established"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Each case pins the exact message of the exception thrown; port 99999 is above the
        // highest port 65535, so that address fails as invalid before any connection is tried,
        // unlike port 1.
        EXPECT_EQ(errorOf([&] { get(c.url, c.stop); }), c.expected);
    }
    // A code the category does not know still gets a message, built as "Unknown error: " followed
    // by the number.
    EXPECT_EQ(vx7::updater::WinHttpErrorCategory::instance().message(6), "Unknown error: 6");
    EXPECT_STREQ(vx7::updater::WinHttpErrorCategory::instance().name(), "winHttpCategory");
}

TEST_F(HttpClientTest, StopsReadingPastTheLimit)
{
    // With a limit of 1000 the client returns 1001 bytes: one byte past the limit shows that the
    // body was longer, and the remaining 1047575 bytes are not kept.
    auto body = client_.get(server_.url("/big"), {}, 1000);
    EXPECT_EQ(body.size(), 1001u);
    // Without a limit argument the whole 1048576 bytes come back, so the default limit is at least
    // that.
    EXPECT_EQ(client_.get(server_.url("/big"), {}).size(), 1u << 20);
}

TEST_F(HttpClientTest, StreamsTheBodyToTheSink)
{
    std::string body;
    // With a sink the bytes go to the callback in pieces of at most 65536 bytes, and get returns
    // the total length rather than the body.
    auto length = client_.get(server_.url("/big"), {}, 1u << 20, [&](std::span<const uint8_t> piece) {
        EXPECT_LE(piece.size(), 65536u);
        body.append(piece.begin(), piece.end());
    });
    EXPECT_EQ(length, 1u << 20);
    EXPECT_EQ(body, std::string(1 << 20, 'b'));
}

TEST_F(HttpClientTest, TheFixedAddressReachesTheMappedServer)
{
    // For this scope, requests to the fixed https origin go to the loopback server's origin, so
    // the address the updater uses reaches server_.
    winapi::testing::ScopedHostMapping mapping("https://www.valmerik.com", server_.origin());
    EXPECT_EQ(get("https://www.valmerik.com/vx7/update.json?q=2"), "manifest 2");
}

// Where a server holds its answer until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;

    // Called on a server thread: marks the gate reached, wakes the test, then blocks that thread
    // until release() opens the gate.
    void pass()
    {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    // Gives the handler up to 10 seconds to arrive; false means it never did, and the caller must
    // not wait on it.
    bool waitUntilReached()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return reached; });
    }
    // Once open, the gate stays open, so any later pass() returns at once.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class HttpClientStop : public HttpClientTest {
protected:
    // Runs before any member is destroyed, so both gates are opened while holding_ still exists; a
    // handler parked in pass() can then finish and let the server stop.
    ~HttpClientStop() override
    {
        heldAnswer_.release();
        heldBody_.release();
    }

    Gate heldAnswer_;
    Gate heldBody_;
    // Declared after the gates, so they exist before any handler of holding_ can run.
    vx7::testing::LoopbackServer holding_{[this](httplib::Server& server) {
        server.Get("/held-answer", [this](const httplib::Request&, httplib::Response& response) {
            heldAnswer_.pass();
            response.set_content("late", "text/plain");
        });
        server.Get("/held-body", [this](const httplib::Request&, httplib::Response& response) {
            // The first call, at offset 0, writes 5 bytes; the next call parks on heldBody_, so
            // the client holds part of the body and waits for the rest.
            response.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    return sink.write("first", 5);
                }
                heldBody_.pass();
                sink.done();
                return true;
            });
        });
        // The same 1048576-byte body as the main server, for the phases that need no gate.
        server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
        });
    }};
};

// WinHTTP forbids any call with a request's handle after its close; the request is closed by
// the thread that makes its calls, whenever the stop comes (TearDown checks the stand-in's count).
TEST_F(HttpClientStop, AStopInEveryPhaseEndsTheRequestAndNoCallFollowsItsClose)
{
    enum class When { before, atTheGate, inTheSink };
    const struct {
        const char* phase;
        std::string path;
        When when;
        Gate* gate;
    } cases[] = {
        {"before the request", "/big", When::before, nullptr},
        {"waiting for the answer", "/held-answer", When::atTheGate, &heldAnswer_},
        {"waiting for the body", "/held-body", When::atTheGate, &heldBody_},
        {"between two reads", "/big", When::inTheSink, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        std::stop_source stop;
        // In this phase the stop is set before the request thread starts, so the client must give
        // up before or at its first call.
        if (c.when == When::before) {
            stop.request_stop();
        }
        std::string error;
        std::size_t pieces = 0;
        // The request runs on its own thread so the main thread can stop it while the client
        // blocks; join() below waits for it before the results are read.
        std::jthread request([&] {
            error = vx7::testing::errorOf([&] {
                client_.get(holding_.url(c.path), stop.get_token(), 1u << 20, [&](std::span<const uint8_t>) {
                    // The body's first piece: the next read is not made.
                    if (++pieces == 1 && c.when == When::inTheSink) {
                        stop.request_stop();
                    }
                });
            });
        });
        // The stop is sent only after the handler is parked, so it arrives while the client is
        // inside its wait.
        if (c.when == When::atTheGate) {
            ASSERT_TRUE(c.gate->waitUntilReached());
            stop.request_stop();
        }
        request.join();
        EXPECT_EQ(error, "Operation cancelled by user");
        // No phase may deliver a second piece: the phase with the gate in the body gets at most
        // its 5 bytes, and the stop in the sink prevents the next read.
        EXPECT_LE(pieces, 1u);
    }
}

} // namespace

/*
 * Drives the Windows downloader end to end against a loopback HTTP server. A host mapping sends
 * requests for the fixed HTTPS origin to that local server. Each test builds an HttpRequest and
 * runs download() to completion by pumping the fake platform's main-thread queue. It then checks
 * the HttpResponse or the HttpError thrown, and often what the server recorded. The cases cover
 * headers, statuses, redirects, cookies, which thread a continuation resumes on, transport and
 * certificate failures, answer timeouts and response-size limits with or without a sink.
 */
#include "src/platform/win/windows_downloader.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>

#include "src/util/hidden_from_log.h"
#include "tests/support/deadline.h"
#include "tests/support/endless_body.h"
#include "tests/support/fake_platform.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_loopback.h"
#include "winapi/internet_errors.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/testing/pump.h"
#include "winapi/testing/trusted_authority.h"

namespace {

using vx7::platform::HttpRequest;
using vx7::platform::HttpResponse;
using vx7::testing::LoopbackServer;

// Copies body bytes one for one into a std::string so bodies can be compared as text; no character
// decoding is done.
std::string text(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Builds the exact User-Agent the downloader must send: fixed text with the running system's
// major, minor and build numbers from GetVersionExW filled in.
std::string expectedUserAgent()
{
    OSVERSIONINFOEXW info{};
    // GetVersionExW needs the structure's size set first; passing the size of the EX structure
    // through the base pointer makes the call fill the extended fields too.
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info));
    return fmt::format("VarnelApp (Valmerik; winnt {}.{}.{}) vx7-desktop/1.25 (2025.926.1057)", info.dwMajorVersion,
                       info.dwMinorVersion, info.dwBuildNumber);
}

// Every test starts with two routes: GET /poll.txt answering fixed text, and POST /api/v1/user
// echoing the request body back under a JSON content type.
class WindowsDownloaderTest : public ::testing::Test {
protected:
    WindowsDownloaderTest()
    {
        server_.server().Get("/poll.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ONLINE\n", "text/plain");
        });
        // Echoing the body lets a test compare what the downloader sent with what it received
        // back.
        server_.server().Post("/api/v1/user", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.body, "application/json; charset=utf-8");
        });
    }

    // Runs one download by pumping the fake platform's queue until the lazy task is done,
    // returning its response or letting its exception out to the test.
    HttpResponse send(const HttpRequest& request) { return vx7::testing::runLazy(downloader_.download(request), *platform_); }

    vx7::testing::ScopedFakePlatform platform_;
    LoopbackServer server_;
    // Declared after server_ because its initializer reads server_.origin(); while it lives, the
    // fixed host name reaches the loopback server.
    winapi::testing::ScopedHostMapping mapping_{"https://www.valmerik.com", server_.origin()};
    vx7::platform::win::WindowsDownloader downloader_;
};

TEST_F(WindowsDownloaderTest, PostsTheBodyWithItsTypeAndTheFixedUserAgent)
{
    HttpRequest request("https://www.valmerik.com/api/v1/user", "application/json", R"({"jsonrpc":"2.0"})", "POST");
    auto response = send(request);
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_EQ(response.reason(), "OK");
    EXPECT_EQ(response.contentType(), "application/json; charset=utf-8");
    EXPECT_EQ(text(response.data()), R"({"jsonrpc":"2.0"})");

    // The server records every request it received; index 0 is this test's only one.
    auto recorded = server_.requests().at(0);
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    EXPECT_EQ(recorded.header("User-Agent"), expectedUserAgent());
    // Only these five headers may appear, so the downloader adds nothing else, such as an Accept
    // or Cookie header, to a plain POST.
    for (const auto& [name, value] : recorded.headers) {
        EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept-Encoding" || name == "Content-Type"
                    || name == "Content-Length")
            << name;
    }
}

TEST_F(WindowsDownloaderTest, AnEmptyBodySendsNoContentTypeWhateverTheRequestSays)
{
    // The request names a content type but carries an empty body; the downloader must drop
    // Content-Type in that case while still sending the User-Agent.
    HttpRequest request("https://www.valmerik.com/api/v1/user", "application/json", std::string_view(), "POST");
    send(request);
    auto recorded = server_.requests().at(0);
    EXPECT_FALSE(recorded.hasHeader("Content-Type"));
    EXPECT_EQ(recorded.body, "");
    EXPECT_EQ(recorded.header("User-Agent"), expectedUserAgent());
}

// Error and empty statuses come back as ordinary responses, not exceptions, with status, reason
// text and body kept as the server sent them.
TEST_F(WindowsDownloaderTest, EveryStatusIsANormalResponse)
{
    server_.server().Get("/vx7/search", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content("broken", "text/html");
    });
    server_.server().Get("/nothing", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });

    // No route is registered for this path, so the server's own 404 comes back.
    HttpRequest missing(server_.url("/assets/none.png"), "GET");
    auto notFound = send(missing);
    EXPECT_EQ(notFound.statusCode(), 404);
    EXPECT_EQ(notFound.reason(), "Not Found");

    HttpRequest failing(server_.url("/vx7/search?word=x"), "GET");
    auto serverError = send(failing);
    EXPECT_EQ(serverError.statusCode(), 500);
    EXPECT_EQ(serverError.reason(), "Internal Server Error");
    EXPECT_EQ(text(serverError.data()), "broken");

    HttpRequest empty(server_.url("/nothing"), "GET");
    auto noContent = send(empty);
    EXPECT_EQ(noContent.statusCode(), 204);
    EXPECT_TRUE(noContent.data().empty());
    // A 204 carries no body and no Content-Type, which reads back as an empty string rather than a
    // failure.
    EXPECT_EQ(noContent.contentType(), "");
}

TEST_F(WindowsDownloaderTest, FollowsRedirectsAndAsksTheNetworkEveryTime)
{
    server_.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://www.valmerik.com/poll.txt", 301);
    });
    HttpRequest request("https://www.valmerik.com/moved", "GET");
    auto first = send(request);
    auto second = send(request);
    EXPECT_EQ(first.statusCode(), 200);
    EXPECT_EQ(text(second.data()), "ONLINE\n");
    // Each send goes through the 301 and then fetches /poll.txt, so two sends make four server
    // requests: neither the redirect nor the final answer is reused from a cache.
    EXPECT_EQ(server_.requests().size(), 4u);
}

TEST_F(WindowsDownloaderTest, ContinuesOnTheMainThreadOnlyWhenItPumps)
{
    HttpRequest request("https://www.valmerik.com/poll.txt", "GET");
    std::thread::id continuedOn;
    bool finished = false;
    auto task = [&]() -> vx7::lazy<void> {
        auto response = co_await downloader_.download(request);
        continuedOn = std::this_thread::get_id();
        finished = response.statusCode() == 200;
    };
    // detach starts the task without waiting for it; the check after it shows nothing has finished
    // before any pumping.
    valmerik::_lazy::detach(task());
    EXPECT_FALSE(finished);
    // The answer arrives on the HTTP thread; the coroutine waits for the main thread's queue.
    vx7::testing::pollUntil([&] { return !server_.requests().empty(); }, std::chrono::seconds(10));
    // Even with the request at the server, the flag stays false: without pumping, the continuation
    // cannot have run.
    EXPECT_FALSE(finished);
    // pumpUntil runs queued work on this thread until the flag is set, so the continuation's
    // thread id must be the test thread's.
    ASSERT_TRUE(platform_->pumpUntil([&] { return finished; }));
    EXPECT_EQ(continuedOn, std::this_thread::get_id());
}

TEST_F(WindowsDownloaderTest, AnApartmentThreadContinuesFromItsOwnMessageLoop)
{
    HttpRequest request("https://www.valmerik.com/poll.txt", "GET");
    std::thread::id apartmentThread;
    std::thread::id continuedOn;
    bool pumped = false;
    // A separate thread joins a single-threaded COM apartment and pumps its own messages; the
    // download must resume on that thread.
    std::thread([&] {
        apartmentThread = std::this_thread::get_id();
        // An ASSERT failure here returns from the thread's lambda only; the test then fails
        // through pumped staying false.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        bool finished = false;
        auto task = [&]() -> vx7::lazy<void> {
            co_await downloader_.download(request);
            continuedOn = std::this_thread::get_id();
            finished = true;
        };
        valmerik::_lazy::detach(task());
        // This pumps the apartment thread's own message loop, not the fake platform's main-thread
        // queue.
        pumped = winapi::testing::pumpUntil([&] { return finished; });
    }).join();
    EXPECT_TRUE(pumped);
    EXPECT_EQ(continuedOn, apartmentThread);
    EXPECT_EQ(platform_->pumpPending(), 0u); // nothing went through the main thread's queue
}

TEST_F(WindowsDownloaderTest, SeveralRequestsAreInFlightAtOnce)
{
    // The vector is filled before any download starts and never resized afterwards, so the
    // references handed to the coroutines stay valid.
    std::vector<HttpRequest> requests;
    for (int i = 0; i < 4; ++i) {
        requests.emplace_back("https://www.valmerik.com/poll.txt", "GET");
    }
    int done = 0;
    // What the detached downloads use comes in as arguments: a lambda's captures go with the
    // lambda at the end of the statement, while its coroutine runs on.
    for (const auto& request : requests) {
        valmerik::_lazy::detach(
            [](vx7::platform::win::WindowsDownloader& downloader, const HttpRequest& r, int& count) -> vx7::lazy<void> {
                auto response = co_await downloader.download(r);
                // count rises only for a 200, so reaching 4 means every request succeeded.
                count += response.statusCode() == 200;
            }(downloader_, request, done));
    }
    // All four downloads were started before any pumping, so they are in flight together; pumping
    // until 4 requires every continuation to run on this thread.
    ASSERT_TRUE(platform_->pumpUntil([&] { return done == 4; }));
}

TEST_F(WindowsDownloaderTest, KeepsCookiesBetweenRequests)
{
    server_.server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "token=t1; Path=/");
    });
    server_.server().Get("/me", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    HttpRequest login("https://www.valmerik.com/login", "GET");
    HttpRequest me("https://www.valmerik.com/me", "GET");
    // The login answer sets a cookie; /me echoes the Cookie header back as its body, so the second
    // request must carry the stored cookie.
    send(login);
    EXPECT_EQ(text(send(me).data()), "token=t1");
}

TEST_F(WindowsDownloaderTest, TransportFailuresAreSystemErrorsWithTheHresult)
{
    // A server is started and destroyed at once, leaving a port with no listener for the
    // connection attempt below.
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    HttpRequest refused("http://127.0.0.1:" + std::to_string(closedPort) + "/", "GET");
    try {
        send(refused);
        FAIL() << "no exception";
    } catch (const std::system_error& error) {
        // The failure is a fixed HRESULT in the Win32 category, the message carries the system's
        // text for it, and the exception is an HttpError marked noConnection.
        EXPECT_EQ(error.code().value(), static_cast<int>(0x80072EFD));
        EXPECT_EQ(&error.code().category(), &winapi::win32_category());
        EXPECT_NE(std::string(error.what()).find("A connection with the server could not be established"),
                  std::string::npos);
        const auto* http = dynamic_cast<const vx7::platform::HttpError*>(&error);
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->failure(), vx7::platform::HttpFailure::noConnection);
    }
    // A malformed address still throws a std::system_error, but one that is not an HttpError.
    HttpRequest invalid("not an address", "GET");
    try {
        send(invalid);
        FAIL() << "no exception";
    } catch (const std::system_error& error) {
        // The program's own mistake, not the server's.
        EXPECT_EQ(dynamic_cast<const vx7::platform::HttpError*>(&error), nullptr);
    }
}

// The transfer library's text about a failure may name what the service chose (the host it
// redirected to): while a log-in runs the exception's text holds "****" in its place, and the
// system's message for the code stays; otherwise the text is kept.
TEST_F(WindowsDownloaderTest, TheLibrarysTextAboutWhatTheServiceChoseIsLeftOutWhileALogInRuns)
{
    // The login endpoint redirects to a host name that cannot be resolved, so the library's
    // failure text names that host.
    server_.server().Post("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://p4ss-port-7834..invalid:1/x", 302);
    });
    HttpRequest login("https://www.valmerik.com/login", "application/json", std::string_view("{}"), "POST");
    const std::string unresolved = "The server name or address could not be resolved";
    // One pass runs with a HiddenFromLog in scope and one without; the optional ends with each
    // loop pass, so the second pass has none.
    for (bool loggingIn : {true, false}) {
        std::optional<vx7::util::HiddenFromLog> running;
        if (loggingIn) {
            running.emplace();
        }
        try {
            send(login);
            FAIL() << "no exception";
        } catch (const vx7::platform::HttpError& error) {
            // what() is compared in full, so the ": " separator and the system text after it must
            // match exactly in both passes.
            EXPECT_EQ(error.what(), loggingIn ? "****: " + unresolved
                                              : "Could not resolve host: p4ss-port-7834..invalid: " + unresolved);
        }
    }
}

// A server whose certificate is refused was reached: the failure carries the certificate's
// fault, and the person is not told that there is no connection.
TEST_F(WindowsDownloaderTest, ARefusedCertificateIsNoLostConnection)
{
    using vx7::testing::CertificateFault;
    vx7::testing::TestCertificateAuthority authority;
    vx7::testing::TempDir folder;
    // Each case pairs a certificate fault with the Win32 error the downloader must report for it,
    // compared below as an HRESULT.
    const struct {
        const char* fault;
        CertificateFault kind;
        DWORD code;
    } cases[] = {
        {"expired", CertificateFault::expired, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
        {"for another name", CertificateFault::wrongName, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {"self-signed", CertificateFault::selfSigned, ERROR_INTERNET_INVALID_CA},
        {"revoked", CertificateFault::revoked, ERROR_INTERNET_SEC_CERT_REVOKED},
    };
    // Every faulty server gets a certificate from the same test authority as the sound one.
    std::vector<std::unique_ptr<vx7::testing::TlsLoopbackServer>> servers;
    for (const auto& c : cases) {
        servers.push_back(std::make_unique<vx7::testing::TlsLoopbackServer>(authority.issue(c.kind)));
    }
    // A faultless certificate from the same authority must work, so the failures below come from
    // each certificate's own fault rather than from an untrusted authority.
    vx7::testing::TlsLoopbackServer sound(authority.issue(CertificateFault::none));
    authority.writeRevocationList(folder.path() / "revoked.pem");
    // The trust scope uses both the authority's certificate and the revocation list just written,
    // which lets the revoked case be detected.
    winapi::testing::ScopedTrustedAuthority trusted(authority.certificatePem(), folder.path() / "revoked.pem");

    HttpRequest soundRequest(sound.url("/"), "GET");
    EXPECT_EQ(text(send(soundRequest).data()), "secure");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HttpRequest request(servers[i]->url("/"), "GET");
        try {
            send(request);
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
            ADD_FAILURE() << cases[i].fault << ": no exception";
        } catch (const vx7::platform::HttpError& error) {
            EXPECT_EQ(error.code().value(), static_cast<int>(HRESULT_FROM_WIN32(cases[i].code))) << cases[i].fault;
            // Every fault maps to its own code and to HttpFailure::refused, never to noConnection.
            EXPECT_EQ(error.failure(), vx7::platform::HttpFailure::refused) << cases[i].fault;
        }
    }
}

// A server that takes the request and stays silent has not answered once the request's time
// for an answer has passed.
TEST_F(WindowsDownloaderTest, ASilentServerHasNotAnsweredAfterTheRequestsTime)
{
    // Held by the handler too: it may still be waking when the test's body has ended.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool done = false;
    };
    auto gate = std::make_shared<Gate>();
    server_.server().Post("/silent", [gate](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate->mutex);
        // The handler blocks until the test opens the gate, so the client gets no answer in time.
        gate->released.wait(lock, [&] { return gate->done; });
        response.set_content("late", "text/plain");
    });
    HttpRequest silent(server_.url("/silent"), "application/json", "{}", "POST");
    // A one-second answer time keeps the test short; the handler cannot answer before the gate
    // opens, so the timeout always comes first.
    silent.setAnswerTimeout(std::chrono::seconds(1));
    try {
        send(silent);
        ADD_FAILURE() << "no exception";
    } catch (const vx7::platform::HttpError& error) {
        EXPECT_EQ(error.failure(), vx7::platform::HttpFailure::noAnswer);
        EXPECT_EQ(error.code().value(), static_cast<int>(HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT)));
    }
    {
        // Opening the gate after the failure lets the blocked handler return instead of keeping
        // its server thread waiting when the fixture ends.
        std::lock_guard lock(gate->mutex);
        gate->done = true;
    }
    gate->released.notify_all();
}

// A JSON-RPC reply (a POST with the default limit) and a streamed download (a sink with a limit
// of its own) that never end, plainly or as a gzip bomb: each fails once the decoded body passes
// its limit, and never more than the limit is handed over.
TEST_F(WindowsDownloaderTest, AnAnswerPastItsLimitFailsWithoutBeingHeld)
{
    using vx7::testing::EndlessBody;
    EndlessBody plain(EndlessBody::Encoding::identity);
    // The gzip body decodes to far more bytes than travel, so the limit must apply to the decoded
    // size.
    EndlessBody bomb(EndlessBody::Encoding::gzip);
    server_.server().Post("/plain", [&](const httplib::Request&, httplib::Response& response) { plain.answer(response); });
    server_.server().Post("/bomb", [&](const httplib::Request&, httplib::Response& response) { bomb.answer(response); });
    for (const char* path : {"/plain", "/bomb"}) {
        for (bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(path) + (streamed ? " streamed" : ""));
            HttpRequest request(server_.url(path), "application/json", R"({"jsonrpc":"2.0"})", "POST");
            // Unstreamed requests keep the default limit; streamed ones lower it to 1 << 20 =
            // 1,048,576 bytes and count what the sink receives.
            std::size_t limit = HttpRequest::defaultMaxResponseSize;
            std::size_t handedOver = 0;
            if (streamed) {
                limit = std::size_t{1} << 20;
                request.setMaxResponseSize(limit);
                // The sink always accepts and only tallies sizes, so handedOver is what the
                // downloader passed on before failing.
                request.setResponseSink([&handedOver](std::span<const uint8_t> piece) {
                    handedOver += piece.size();
                    return true;
                });
            }
            try {
                // 64 MiB go through the loopback: more time than a usual request under a sanitizer.
                vx7::testing::runLazy(downloader_.download(request), [&](const auto& done) {
                    return platform_->pumpUntil(done, std::chrono::seconds(120));
                });
                ADD_FAILURE() << "no exception";
            } catch (const vx7::platform::HttpError& error) {
                // Too long an answer counts as the server's fault: refused, with the
                // invalid-server-response code, and a message naming the limit in bytes.
                EXPECT_EQ(error.failure(), vx7::platform::HttpFailure::refused);
                EXPECT_EQ(error.code().value(), static_cast<int>(HRESULT_FROM_WIN32(ERROR_HTTP_INVALID_SERVER_RESPONSE)));
                EXPECT_TRUE(std::string(error.what()).starts_with(fmt::format("The answer is longer than {} bytes:", limit)))
                    << error.what();
            }
            // Without a sink handedOver stays 0, so this check only bites for the streamed passes.
            EXPECT_LE(handedOver, limit);
        }
    }
}

TEST_F(WindowsDownloaderTest, ASinkTakesTheBodyInsteadOfTheResponseAndCanStopIt)
{
    // 3 << 20 = 3,145,728 bytes of 'b'; the sink appends each piece, so the equality checks both
    // order and completeness.
    const std::string big(3 << 20, 'b');
    server_.server().Get("/big", [&big](const httplib::Request&, httplib::Response& response) {
        response.set_content(big, "application/octet-stream");
    });
    std::string received;
    HttpRequest request(server_.url("/big"), "GET");
    request.setResponseSink([&received](std::span<const uint8_t> piece) {
        received.append(piece.begin(), piece.end());
        return true;
    });
    auto response = send(request);
    EXPECT_EQ(response.statusCode(), 200);
    // With a sink set the body goes to the sink only; the response keeps its status but holds no
    // data.
    EXPECT_TRUE(response.data().empty());
    EXPECT_TRUE(received == big);

    // The same request gets a sink that refuses its first piece, which stops the transfer and
    // makes the download throw a std::system_error.
    request.setResponseSink([](std::span<const uint8_t>) { return false; });
    EXPECT_THROW(send(request), std::system_error);
}

} // namespace

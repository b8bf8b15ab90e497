// WinHTTP in asynchronous use: each call returns at once and its outcome comes to the status
// callback; a close ends the pending call, and the closing notification is the last.
#include "winapi/winhttp.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/loopback_server.h"

namespace {

// What the callback was told, as "status" or "status:number".
class Notifications {
public:
    static void callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length)
    {
        auto* self = reinterpret_cast<Notifications*>(context);
        std::string text;
        switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE: text = "sent"; break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: text = "headers"; break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            text = "available:" + std::to_string(*static_cast<DWORD*>(information));
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            text = "read:" + std::string(static_cast<const char*>(information), length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(information);
            text = "error:" + std::to_string(result->dwResult) + ":" + std::to_string(result->dwError);
            break;
        }
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: text = "closing"; break;
        default: text = "other";
        }
        std::lock_guard lock(self->mutex_);
        self->seen_.push_back(text);
        self->changed_.notify_all();
    }

    // The notifications so far, once there are `count` of them.
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= count; });
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

class WinHttpAsync : public ::testing::Test {
protected:
    ~WinHttpAsync() override
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    // A request of an asynchronous session, with the callback set on the session.
    HINTERNET open(const char16_t* path)
    {
        session_ = WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
        EXPECT_EQ(WinHttpSetStatusCallback(session_, &Notifications::callback,
                                           WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0),
                  nullptr);
        connection_ = WinHttpConnect(session_, u"127.0.0.1", static_cast<INTERNET_PORT>(server_.port()), 0);
        HINTERNET request = WinHttpOpenRequest(connection_, u"GET", path, nullptr, nullptr, nullptr, 0);
        auto context = reinterpret_cast<DWORD_PTR>(&notifications_);
        EXPECT_TRUE(WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context));
        return request;
    }

    void TearDown() override
    {
        WinHttpCloseHandle(connection_);
        WinHttpCloseHandle(session_);
    }

    Notifications notifications_;
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    vx7::testing::LoopbackServer server_{[this](httplib::Server& server) {
        server.Get("/word", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ord", "text/plain");
        });
        server.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    return sink.write("a", 1);
                }
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return released_; });
                sink.done();
                return true;
            });
        });
    }};
};

TEST_F(WinHttpAsync, EachCallCompletesThroughTheCallback)
{
    HINTERNET request = open(u"/word");
    char buffer[16] = {};
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, reinterpret_cast<DWORD_PTR>(&notifications_)));
    notifications_.waitFor(1);
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    notifications_.waitFor(2);
    DWORD status = 0;
    DWORD size = sizeof status;
    ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                                    &size, nullptr));
    EXPECT_EQ(status, 200u);
    ASSERT_TRUE(WinHttpQueryDataAvailable(request, nullptr));
    notifications_.waitFor(3);
    ASSERT_TRUE(WinHttpReadData(request, buffer, sizeof buffer, nullptr));
    notifications_.waitFor(4);
    ASSERT_TRUE(WinHttpQueryDataAvailable(request, nullptr));
    notifications_.waitFor(5);
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_EQ(notifications_.waitFor(6),
              (std::vector<std::string>{"sent", "headers", "available:3", "read:ord", "available:0", "closing"}));
}

TEST_F(WinHttpAsync, ACloseEndsThePendingCallAndItsClosingComesLast)
{
    HINTERNET request = open(u"/held");
    char buffer[16] = {};
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, reinterpret_cast<DWORD_PTR>(&notifications_)));
    notifications_.waitFor(1);
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    notifications_.waitFor(2);
    ASSERT_TRUE(WinHttpReadData(request, buffer, sizeof buffer, nullptr));
    notifications_.waitFor(3);
    // The body's rest is held back: the query waits, and a second call is refused meanwhile.
    ASSERT_TRUE(WinHttpQueryDataAvailable(request, nullptr));
    EXPECT_FALSE(WinHttpReadData(request, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_EQ(notifications_.waitFor(5),
              (std::vector<std::string>{"sent", "headers", "read:a",
                                        "error:" + std::to_string(API_QUERY_DATA_AVAILABLE) + ":"
                                            + std::to_string(ERROR_WINHTTP_OPERATION_CANCELLED),
                                        "closing"}));
}

} // namespace

#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/termination_flag.h"
#include "src/app/session/session.h"
#include "src/platform/platform.h"
#include "src/platform/win/windows_platform.h"
#include "src/util/thread_pool.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/testing/overall_time_limit.h"
#include "winapi/testing/pump.h"
#include "winapi/testing/timer_clock.h"

namespace vx7::testing {

using app::session::SessionEvent;

// The account the fake service gives the user "anna".
inline nlohmann::json anna()
{
    return {{"user", {{"id", 7}, {"username", "anna"}, {"name", "Anna Æbelø"}, {"email", "anna@example.com"}}}};
}

// The real platform object under a test root (registry, data protection, data folder, HTTP),
// the service's fixed addresses mapped to the loopback fake service, a timer clock that stands
// still until advanced, and the session made on demand with a listener that records events.
class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        previous = platform::replaceInstance(std::make_unique<platform::win::WindowsPlatform>());
        // This thread runs the loop.
        platform::win::mainThreadDispatcherQueue();
        util::createStaticThreadPool();
    }
    ~SessionTest() override
    {
        endSession();
        util::destroyStaticThreadPool();
        platform::replaceInstance(std::move(previous));
    }

    app::session::Session& makeSession()
    {
        session.emplace(app);
        session->setStateListener([this](SessionEvent event) { events.push_back(event); });
        return *session;
    }
    // Ends the session once its background downloads have ended: each holds the session, and
    // one that ends later would resume into a session that is gone.
    void endSession()
    {
        if (session) {
            EXPECT_TRUE(pump([this] {
                for (const auto& dictionary : session->dictionaries()) {
                    auto state = dictionary->offlineDataState();
                    if (state == app::Dictionary::isDownloading || state == app::Dictionary::isUpdating) {
                        return false;
                    }
                }
                return true;
            })) << "a download never ended";
        }
        session.reset();
    }
    // A session that has gone online (and through its log-in attempts).
    app::session::Session& onlineSession()
    {
        makeSession();
        EXPECT_TRUE(run(session->checkConnectivity()));
        events.clear();
        return *session;
    }
    void takeProbeOffline() { service.script("/poll.txt", ServiceReply::raw(503, "Service Unavailable", "")); }

    template <typename T>
    T run(lazy<T> task)
    {
        return runLazy(std::move(task), [](auto condition) { return pump(condition); });
    }
    static bool pump(const std::function<bool()>& condition)
    {
        return winapi::testing::pumpUntil(condition, std::chrono::seconds(10));
    }
    // Moves the timers' time on and runs what falls due until the condition holds.
    bool advance(std::chrono::seconds by, const std::function<bool()>& condition)
    {
        clock.advance(by);
        return pump(condition);
    }
    std::size_t count(std::string_view request) const { return service.requests(request).size(); }
    std::filesystem::path dataDirectory() const { return platform::dataDirectory(); }

    TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
    winapi::testing::ScopedManualTimerClock clock;
    std::unique_ptr<platform::Platform> previous;
    FakeService service;
    winapi::testing::ScopedHostMapping mapping{"https://www.valmerik.com", service.origin()};
    LogCapture log;
    app::TerminationFlag app;
    std::vector<SessionEvent> events;
    std::optional<app::session::Session> session;
};

} // namespace vx7::testing

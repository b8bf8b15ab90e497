#include "src/app/app.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>

#include "src/util/thread_pool.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_http.h"

namespace vx7::testing {
namespace {

constexpr std::string_view ssoRedirectScript = "window.dispatchEvent(new CustomEvent('sso-redirect'))";
const nlohmann::json annesAccount{{"user", {{"id", 7}, {"username", "anne"}, {"name", "Anne"}, {"email", "a@x.dk"}}}};

// Whether the process-wide static thread pool exists now (probing leaves it as it was).
bool staticPoolExists()
{
    try {
        util::createStaticThreadPool();
    } catch (const std::logic_error&) {
        return true;
    }
    util::destroyStaticThreadPool();
    return false;
}

class AppTest : public LocalApiTest {
protected:
    app::App& app() { return application->app; }
    bool pumpUntil(const std::function<bool()>& condition) { return platform->pumpUntil(condition); }
    std::size_t count(std::string_view script) const
    {
        return static_cast<std::size_t>(std::count(frontend->scripts.begin(), frontend->scripts.end(), script));
    }
};

TEST_F(AppTest, ActivationShowsTheWindowAndSignsInOnlyForTheExactPrefix)
{
    start();
    ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
    ASSERT_TRUE(service.completeSingleSignOn(platform->launchedUrls().back(),
                                             {{"azure", {{"id", "a1"}, {"companies", nlohmann::json::array()}}}}));
    const std::pair<std::vector<std::string_view>, bool> cases[] = {
        {{"vx7.exe"}, false},
        {{"vx7.exe", "vx7-sso"}, false},
        {{"vx7.exe", "VX7-SSO:x"}, false},
        {{"vx7.exe", "other", "vx7-sso:x"}, false},
        {{"vx7.exe", "vx7-sso:"}, true},
        {{"vx7.exe", "vx7-sso:token", "more"}, true},
    };
    const auto autologins = service.requests("autologin").size();
    int shows = 0;
    std::size_t redirects = 0;
    for (const auto& [args, signsIn] : cases) {
        app().onActivated(args);
        EXPECT_EQ(frontend->showCalls, ++shows);
        if (signsIn) {
            ++redirects;
            EXPECT_TRUE(pumpUntil([&] { return count(ssoRedirectScript) == redirects; })) << args.back();
        }
    }
    // Every automatic log-in came from a hand-over that carried the prefix.
    EXPECT_EQ(service.requests("autologin").size() - autologins, redirects);
    EXPECT_TRUE(session->account().azure().has_value());
    EXPECT_FALSE(session->account().hasUser());

    // An account with only a single sign-on identity has nothing to log out.
    EXPECT_FALSE(app().isTerminating());
    app().quit();
    EXPECT_TRUE(app().isTerminating());
    EXPECT_EQ(frontend->quitCalls, 1);
    EXPECT_TRUE(service.requests("logout").empty());
}

TEST_F(AppTest, AFailedSingleSignOnIsLoggedWithoutRedirect)
{
    start();
    LogCapture log;
    service.script("autologin", ServiceReply::dropped());
    const std::string_view args[] = {"vx7.exe", "vx7-sso:x"};
    app().onActivated(args);
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& line : log.lines()) {
            if (line.starts_with("error: SSO autologin failed with exception: ")) {
                return true;
            }
        }
        return false;
    })) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(count(ssoRedirectScript), 0u);
    // The line names the place that reported the failure, not the helper that wrote it.
    EXPECT_THAT(log.sourceOf("error: SSO autologin failed"), ::testing::MatchesRegex("app\\.cpp:[0-9]+"));
}

TEST_F(AppTest, QuitLogsOutFirstOnlyWhenTheUserIsNotToStayLoggedIn)
{
    service.addUser("anne", "pw", annesAccount);
    enum class Logout { None, Succeeds, Throws };
    const std::pair<std::string, Logout> cases[] = {
        {"&autoLogin=true", Logout::None},
        {"", Logout::Succeeds},
        {"&autoLogin=false", Logout::Throws},
    };
    for (const auto& [autoLogin, logout] : cases) {
        destroy();
        service.clearScript("logout");
        start();
        ASSERT_EQ(body("/login?username=anne&password=pw" + autoLogin), R"({"result":true})");
        const auto logouts = service.requests("logout").size();
        if (logout == Logout::Throws) {
            service.script("logout", ServiceReply::dropped());
        }
        service.hold("logout");
        app().quit();
        EXPECT_TRUE(app().isTerminating());
        if (logout == Logout::None) {
            EXPECT_EQ(frontend->quitCalls, 1) << autoLogin;
            service.release("logout");
            continue;
        }
        // The loop ends only once the log-out is over.
        ASSERT_TRUE(pumpUntil([&] { return service.heldCount() == 1; })) << autoLogin;
        EXPECT_EQ(frontend->quitCalls, 0) << autoLogin;
        service.release("logout");
        ASSERT_TRUE(pumpUntil([&] { return frontend->quitCalls == 1; })) << autoLogin;
        EXPECT_EQ(service.requests("logout").size(), logouts + 1) << autoLogin;
        EXPECT_EQ(session->account().hasUser(), logout == Logout::Throws) << autoLogin;
    }
}

TEST_F(AppTest, RunSessionLoadsThePageOnceTheSessionHasStarted)
{
    sendHttpToLoopback(*platform, service.port());
    LogCapture log;
    for (bool online : {true, false}) {
        destroy();
        if (online) {
            service.clearScript("/poll.txt");
        } else {
            service.script("/poll.txt", ServiceReply::raw(503, "", "down"));
        }
        build();
        app().runSession();
        EXPECT_EQ(frontend->loadAppCalls, 0);
        ASSERT_TRUE(pumpUntil([&] { return frontend->loadAppCalls == 1; })) << online;
        EXPECT_EQ(session->isOnline(), online);
    }

    destroy();
    platform->failTimers("no timers");
    build();
    app().runSession();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("error: Init thread failed with exception: no timers"); }))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(frontend->loadAppCalls, 0);
}

// A recording frontend that notes what exists when it is made and destroyed.
struct Observations {
    bool poolWhenMade = true;
    bool poolWhenDestroyed = true;
    int destroyed = 0;
};

class ObservedFrontend : public RecordingFrontend {
public:
    ObservedFrontend(app::App& app, app::session::Session& session, Observations& seen)
        : RecordingFrontend(app, session), session(session), seen(seen)
    {
        seen.poolWhenMade = staticPoolExists();
    }
    ~ObservedFrontend() override
    {
        seen.poolWhenDestroyed = staticPoolExists();
        // The session outlives the frontend.
        EXPECT_FALSE(session.isOnline());
        ++seen.destroyed;
    }

private:
    app::session::Session& session;
    Observations& seen;
};

TEST_F(AppTest, ThePoolComesLastAndGoesFirst)
{
    Observations seen;
    auto observed = [&](app::App& owner, app::session::Session& made, std::span<const std::string_view>) {
        return std::make_unique<ObservedFrontend>(owner, made, seen);
    };
    {
        app::App first({}, observed);
        EXPECT_FALSE(seen.poolWhenMade);
        EXPECT_TRUE(staticPoolExists());
        EXPECT_FALSE(first.isTerminating());

        // A second application object fails on the pool and unwinds what it had built.
        try {
            app::App second({}, observed);
            ADD_FAILURE() << "a second pool was made";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Only one instance of static thread pool allowed");
        }
        EXPECT_EQ(seen.destroyed, 1);
        EXPECT_TRUE(staticPoolExists());
    }
    EXPECT_EQ(seen.destroyed, 2);
    EXPECT_FALSE(seen.poolWhenDestroyed);
    EXPECT_FALSE(staticPoolExists());

    auto failing = [](app::App&, app::session::Session&, std::span<const std::string_view>)
        -> std::unique_ptr<frontend::Frontend> { throw std::runtime_error("no window"); };
    EXPECT_THROW(app::App({}, failing), std::runtime_error);
    EXPECT_FALSE(staticPoolExists());
}

} // namespace
} // namespace vx7::testing

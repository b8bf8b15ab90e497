#include "src/app/app.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>

#include "src/app/offline/dictionary.h"
#include "src/util/thread_pool.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_http.h"

namespace vx7::testing {
namespace {

using app::Dictionary;

constexpr std::string_view ssoRedirectScript = "window.dispatchEvent(new CustomEvent('sso-redirect'))";
constexpr std::string_view dictionariesChangedScript =
    "window.dispatchEvent(new CustomEvent('dictionaries-changed'))";
const nlohmann::json azureAccount{{"azure", {{"id", "a1"}, {"companies", nlohmann::json::array()}}}};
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
    ASSERT_TRUE(service.completeSingleSignOn(platform->launchedUrls().back(), azureAccount));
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
        // Each comes while a sign-on started from the page waits.
        ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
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

// Any web page can open a "vx7-sso:" address: only a hand-over within ten minutes of a sign-on
// started from the page completes it, once.
TEST_F(AppTest, AHandOverCompletesOnlyASignOnStartedHereOnceWithinTenMinutes)
{
    start();
    const std::string_view handOver[] = {"vx7.exe", "vx7-sso:code-0451"};
    const std::string ignored =
        "info: Ignored a single sign-on hand-over of 17 bytes that no sign-on of this program waits for";
    const struct {
        bool started;
        std::uint64_t secondsLater;
        bool completes;
    } cases[] = {{false, 0, false}, {true, 600, true}, {true, 601, false}};
    std::size_t redirects = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsLater);
        LogCapture log;
        const auto autologins = service.requests("autologin").size();
        if (c.started) {
            ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
            ASSERT_TRUE(service.completeSingleSignOn(platform->launchedUrls().back(), azureAccount));
        }
        platform->setNow(platform->now() + c.secondsLater);
        app().onActivated(handOver);
        if (c.completes) {
            ASSERT_TRUE(pumpUntil([&] { return count(ssoRedirectScript) == redirects + 1; }));
            ++redirects;
        }
        // A second hand-over finds nothing waiting.
        app().onActivated(handOver);
        EXPECT_EQ(count(ssoRedirectScript), redirects);
        EXPECT_EQ(service.requests("autologin").size() - autologins, c.completes ? 1u : 0u);
        auto lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), ignored), c.completes ? 1 : 2)
            << ::testing::PrintToString(lines);
        for (const auto& line : lines) {
            EXPECT_EQ(line.find("0451"), std::string::npos) << line;
        }
    }
}

// A page that hands over while the person is still at the provider spoils nothing: after it
// nobody is signed in, so the sign-on waits on, and the person's own hand-over signs in.
TEST_F(AppTest, AnEarlyForeignHandOverLeavesTheSignOnWaitingForThePersonsOwn)
{
    start();
    LogCapture log;
    const std::string_view foreign[] = {"vx7.exe", "vx7-sso:forged"};
    const std::string_view own[] = {"vx7.exe", "vx7-sso:code-0451"};
    const auto autologins = service.requests("autologin").size();
    ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
    const auto listsMade = count(dictionariesChangedScript);
    app().onActivated(foreign);
    // The service has not signed anybody in yet; the lists made anew are the automatic log-in's
    // last step.
    ASSERT_TRUE(pumpUntil([&] { return count(dictionariesChangedScript) > listsMade; }));
    EXPECT_TRUE(log.contains(R"(info: Autologin reply: {"id":1,"jsonrpc":"2.0","result":{}})"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(service.requests("autologin").size(), autologins + 1);
    EXPECT_FALSE(session->account().isLoggedIn());
    EXPECT_EQ(count(ssoRedirectScript), 0u);

    ASSERT_TRUE(service.completeSingleSignOn(platform->launchedUrls().back(), azureAccount));
    app().onActivated(own);
    ASSERT_TRUE(pumpUntil([&] { return count(ssoRedirectScript) == 1; })) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(session->account().azure().has_value());
    EXPECT_EQ(service.requests("autologin").size(), autologins + 2);

    // Completed once: a later hand-over is ignored.
    app().onActivated(foreign);
    EXPECT_TRUE(log.contains("info: Ignored a single sign-on hand-over of 14 bytes that no sign-on of this program "
                             "waits for"));
    EXPECT_EQ(service.requests("autologin").size(), autologins + 2);
    EXPECT_EQ(count(ssoRedirectScript), 1u);
    EXPECT_EQ(frontend->showCalls, 3);
}

// A foreign hand-over's automatic log-in that the service answers late, after the person's own
// signed in, does not sign the person out again.
TEST_F(AppTest, ALateAnswerToAForeignHandOverLeavesThePersonSignedIn)
{
    start();
    LogCapture log;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    int answered = 0;
    service.respond("autologin", [&](const ServiceRequest&) {
        std::unique_lock lock(mutex);
        if (++answered == 1) {
            // The foreign hand-over's: nobody is signed in yet, and the answer comes late.
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return ServiceReply::result(nlohmann::json::object());
        }
        return ServiceReply::result(azureAccount);
    });
    auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    // Also when an assertion ends the test early: the service's end waits for its handlers.
    struct ReleaseAtEnd {
        std::function<void()> release;
        ~ReleaseAtEnd() { release(); }
    } releaseAtEnd{release};
    const std::string_view foreign[] = {"vx7.exe", "vx7-sso:forged"};
    const std::string_view own[] = {"vx7.exe", "vx7-sso:code-0451"};
    ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
    app().onActivated(foreign);
    {
        // The own hand-over's request goes out only once the foreign one's is held: the service
        // records a request before it answers it, so two in flight could be answered either way.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
    }
    app().onActivated(own);
    ASSERT_TRUE(pumpUntil([&] { return count(ssoRedirectScript) == 1; })) << ::testing::PrintToString(log.lines());
    release();
    // The answer is taken, or not, in the turn that logs it.
    ASSERT_TRUE(pumpUntil([&] { return log.contains(R"(info: Autologin reply: {"id":1,"jsonrpc":"2.0","result":{}})"); }))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(session->account().azure().has_value());
    EXPECT_EQ(count(ssoRedirectScript), 1u);
}

TEST_F(AppTest, HandOversLeaveDownloadsRunningUnlessTheAccountChanges)
{
    service.script("getPackage", ServiceReply::result(localApiPackage({"da", "en", "fr"})));
    for (auto id : {"da", "en", "fr"}) {
        service.addDictionary(id, 1, localApiDictionaryBytes(id), false);
    }
    start();
    LogCapture log;
    const std::string_view handOver[] = {"vx7.exe", "vx7-sso:x"};
    auto state = [&](const std::string& id) {
        for (const auto& dictionary : session->dictionaries()) {
            if (dictionary->id() == id) {
                return dictionary->offlineDataState();
            }
        }
        return -1;
    };
    // The dictionary's transfer is under way and waits until it is let go.
    auto startDownload = [&](const std::string& id) {
        service.hold("/files/" + id + "/1.dat");
        ASSERT_EQ(body("/offline-activate?dict-id=" + id), R"({"result":{"result":true}})");
        ASSERT_TRUE(pumpUntil([&] { return service.heldCount() == 1; }));
    };
    // Until it is installed or has failed.
    auto finish = [&](const std::string& id) {
        service.release("/files/" + id + "/1.dat");
        auto failed = "error: Error while downloading dictionary " + id + ", rev 1: Cancelled download of offline "
                      "dictionary " + id + " revision 1";
        EXPECT_TRUE(pumpUntil([&] { return state(id) == Dictionary::isDownloaded || log.contains(failed); })) << id;
        return state(id);
    };

    // Unsolicited: ignored, the download goes on.
    startDownload("da");
    app().onActivated(handOver);
    EXPECT_EQ(frontend->showCalls, 1);
    EXPECT_EQ(state("da"), Dictionary::isDownloading);
    EXPECT_EQ(finish("da"), Dictionary::isDownloaded);
    EXPECT_TRUE(log.contains("info: Ignored a single sign-on hand-over of 9 bytes that no sign-on of this program "
                             "waits for"));

    // A sign-on started from the page for another account: that account's downloads start afresh.
    ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
    ASSERT_TRUE(service.completeSingleSignOn(platform->launchedUrls().back(), azureAccount));
    startDownload("en");
    app().onActivated(handOver);
    ASSERT_TRUE(pumpUntil([&] { return count(ssoRedirectScript) == 1; }));
    EXPECT_EQ(finish("en"), Dictionary::notDownloaded);

    // One for the account that is signed in already: the download goes on.
    ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
    startDownload("fr");
    const auto autologins = service.requests("autologin").size();
    app().onActivated(handOver);
    ASSERT_TRUE(pumpUntil([&] { return count(ssoRedirectScript) == 2; }));
    EXPECT_EQ(service.requests("autologin").size(), autologins + 1);
    EXPECT_EQ(state("fr"), Dictionary::isDownloading);
    EXPECT_EQ(finish("fr"), Dictionary::isDownloaded);
    EXPECT_EQ(frontend->showCalls, 3);
}

TEST_F(AppTest, AFailedSingleSignOnIsLoggedWithoutRedirect)
{
    start();
    LogCapture log;
    service.script("autologin", ServiceReply::dropped());
    ASSERT_EQ(body("/initiate-sso?flavor=azure"), R"({"result":true})");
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

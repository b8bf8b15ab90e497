/*
 * Tests of the session's connectivity probe, sign-in, settings, timers and offline search log, on
 * the shared fixture with the fake service and a manual timer clock. Each test drives the session
 * by running its lazy tasks to completion on the loop and scripts the service's replies by path or
 * method. It then checks the online state, the account, the listener's events, counted requests
 * and captured log lines. Timer work is reached only by advancing the clock and pumping until a
 * condition holds. Some tests end the session midway with endSession and make a new one, which
 * starts over the same settings and data folder.
 */
#include <gmock/gmock.h>

#include "tests/app/session/session_fixture.h"

namespace {

using namespace std::chrono_literals;
using vx7::app::session::SearchLogger;
using vx7::app::session::Session;
using vx7::app::session::StayLoggedIn;
using vx7::testing::anna;
using vx7::testing::readFileText;
using vx7::testing::ServiceReply;
using vx7::testing::SessionEvent;
using vx7::testing::writeFileText;
using nlohmann::json;
using ::testing::ElementsAre;
namespace platform = vx7::platform;

// Adds nothing to the fixture; it only names the suite.
class SessionStateTest : public vx7::testing::SessionTest {};

TEST_F(SessionStateTest, AFreshSessionIsOfflineAndSignedOutAndAsksNothing)
{
    auto& s = makeSession();
    EXPECT_FALSE(s.isOnline());
    EXPECT_FALSE(s.isForcedOfflineByUser());
    EXPECT_FALSE(s.account().isLoggedIn());
    EXPECT_TRUE(s.dictionaries().empty());
    EXPECT_TRUE(s.hasAccessibilityRights());
    // Asking for accessibility rights makes no service request and tells no event.
    s.requestAccessibilityRights();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionStateTest, TheListenerIsReplacedAndOptional)
{
    auto& s = makeSession();
    // With an empty listener, notify drops the event. The fixture's recorder was replaced and so
    // sees nothing.
    s.setStateListener({});
    s.notify(SessionEvent::StateChanged);
    std::vector<SessionEvent> second;
    s.setStateListener([&](SessionEvent event) { second.push_back(event); });
    s.notify(SessionEvent::DictionariesChanged);
    EXPECT_TRUE(events.empty());
    EXPECT_THAT(second, ElementsAre(SessionEvent::DictionariesChanged));
}

TEST_F(SessionStateTest, StayLoggedInIsExactlyTheTextTrue)
{
    auto& s = makeSession();
    EXPECT_FALSE(s.stayLoggedIn());
    // Only the exact lowercase text "true" counts. Capitals, "1", empty text and a trailing space
    // all read as false.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"true", true}, {"True", false}, {"1", false}, {"", false}, {"true ", false}}) {
        platform::setSettingsValue("stayLoggedIn", text);
        EXPECT_EQ(s.stayLoggedIn(), expected) << text;
    }
    // The choice is written back as the text "false" or "true".
    s.setStayLoggedIn(StayLoggedIn::No);
    EXPECT_EQ(platform::getSettingsValue("stayLoggedIn"), "false");
    s.setStayLoggedIn(StayLoggedIn::Yes);
    EXPECT_EQ(platform::getSettingsValue("stayLoggedIn"), "true");
}

TEST_F(SessionStateTest, TheProbeSaysOnlineOnlyForExactlyOnlineAndALineFeed)
{
    struct Case {
        ServiceReply reply;
        bool online;
        std::vector<std::string> logged;
    };
    // Only a 200 reply whose body is exactly "ONLINE\n" is online. A missing line feed, lower
    // case, an empty body or trailing text give offline without an error line. A 503 logs status
    // and reason even with the right body.
    const std::vector<Case> cases{
        {ServiceReply::raw(200, "OK", "ONLINE\n"), true, {}},
        {ServiceReply::raw(200, "OK", "ONLINE"), false, {}},
        {ServiceReply::raw(200, "OK", "online\n"), false, {}},
        {ServiceReply::raw(200, "OK", ""), false, {}},
        {ServiceReply::raw(200, "OK", "ONLINE\nmore"), false, {}},
        {ServiceReply::raw(503, "Busy Now", "ONLINE\n"), false, {"error: HTTP error 503 (Busy Now)"}},
    };
    auto& s = makeSession();
    for (const auto& c : cases) {
        service.script("/poll.txt", c.reply);
        // A fresh capture per case, so each case's lines are checked alone.
        vx7::testing::LogCapture capture;
        EXPECT_EQ(run(s.checkConnectivity()), c.online) << c.reply.body;
        EXPECT_EQ(s.isOnline(), c.online);
        std::vector<std::string> errors;
        for (const auto& line : capture.lines()) {
            // Only HTTP and polling errors are compared; other lines, such as the state-change
            // info, are ignored.
            if (line.starts_with("error: HTTP") || line.starts_with("error: polling")) {
                errors.push_back(line);
            }
        }
        EXPECT_EQ(errors, c.logged) << c.reply.body;
    }

    // A dropped connection makes the probe false and logs a polling failure with some text after
    // it.
    service.script("/poll.txt", ServiceReply::dropped());
    vx7::testing::LogCapture capture;
    EXPECT_FALSE(run(s.checkConnectivity()));
    EXPECT_THAT(capture.lines(), ::testing::Contains(::testing::MatchesRegex("error: polling failed with error : .+\\.")));
}

// A service that drips its answers, a byte every half second, is never silent for long, yet holds
// neither the probe nor a call to it: both end within the overall limit as not answered.
TEST_F(SessionStateTest, ADrippingServiceDoesNotAnswerWithinTheOverallLimit)
{
    service.addUser("anna", "secret", anna());
    auto& s = onlineSession();
    // The body "ONLINE\n" plus 60 spaces is 67 bytes. At a byte every 500 ms it would take about
    // 33 seconds, far past the 1500 ms limit, though no gap is longer than half a second.
    winapi::testing::ScopedOverallTimeLimit limit(1500ms);
    const std::string padding(60, ' ');
    service.script("/poll.txt", ServiceReply::dripped("ONLINE\n" + padding, 500ms, "text/plain"));
    EXPECT_FALSE(run(s.checkConnectivity()));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith(
                                 "error: polling failed with error : The answer did not end within 1500 ms")));

    service.script("login", ServiceReply::dripped(ServiceReply::result(anna()).body + padding, 500ms));
    // A log-in that runs out of time throws HttpError with noAnswer rather than returning false.
    try {
        run(s.login("anna", "secret", StayLoggedIn::No));
        ADD_FAILURE() << "the log-in ended without an exception";
    } catch (const platform::HttpError& error) {
        EXPECT_EQ(error.failure(), platform::HttpFailure::noAnswer) << error.what();
    }
    EXPECT_FALSE(s.account().isLoggedIn());
}

TEST_F(SessionStateTest, EveryChangeOfTheOnlineStateIsLoggedAndToldOnce)
{
    auto& s = makeSession();
    EXPECT_TRUE(run(s.checkConnectivity()));
    // A second check while already online changes nothing, so it logs and tells nothing more.
    EXPECT_TRUE(run(s.checkConnectivity()));
    takeProbeOffline();
    EXPECT_FALSE(run(s.checkConnectivity()));
    EXPECT_FALSE(run(s.checkConnectivity()));
    EXPECT_TRUE(log.contains("info: Online state changed to true"));
    EXPECT_TRUE(log.contains("info: Online state changed to false"));
    // Going online signs in by the client id, which succeeds (signed out) and is told too.
    EXPECT_THAT(events, ElementsAre(SessionEvent::StateChanged, SessionEvent::StateChanged,
                                    SessionEvent::DictionariesChanged, SessionEvent::StateChanged));
    // Only the one change to online signs in by the client id.
    EXPECT_EQ(count("autologin"), 1u);
}

TEST_F(SessionStateTest, AMalformedAccountReplyEndsOnlyTheCheckThatMetIt)
{
    auto& s = makeSession();
    // The account reply has a string id and a numeric name.
    service.script("autologin", ServiceReply::result({{"user", {{"id", "seven"}, {"name", 5}}}}));
    // The malformed reply throws out of the check, yet the session has already gone online.
    EXPECT_ANY_THROW(run(s.checkConnectivity()));
    EXPECT_TRUE(s.isOnline());
    EXPECT_FALSE(s.account().isLoggedIn());
    // A dropped connection makes autologin throw; once the script is cleared, it succeeds.
    service.script("autologin", ServiceReply::dropped());
    EXPECT_ANY_THROW(run(s.autologin()));
    service.clearScript("autologin");
    EXPECT_TRUE(run(s.autologin()));
}

TEST_F(SessionStateTest, ForcedOfflineMakesNoRequestAndNotifiesOnlyOnAChange)
{
    auto& s = onlineSession();
    auto polls = count("/poll.txt");
    // Forcing offline returns the new online state, false, and tells two StateChanged events.
    EXPECT_EQ(run(s.setForcedOfflineByUser(true)), false);
    EXPECT_TRUE(s.isForcedOfflineByUser());
    EXPECT_FALSE(s.isOnline());
    EXPECT_THAT(events, ElementsAre(SessionEvent::StateChanged, SessionEvent::StateChanged));
    events.clear();
    // Forcing again and checking while forced send no probe, tell nothing and log no change.
    EXPECT_EQ(run(s.setForcedOfflineByUser(true)), false);
    EXPECT_EQ(run(s.checkConnectivity()), false);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(count("/poll.txt"), polls);
    EXPECT_FALSE(log.contains("info: Online state changed to false"));

    // checkConnection clears the forced flag and probes exactly once.
    EXPECT_EQ(run(s.checkConnection()), true);
    EXPECT_FALSE(s.isForcedOfflineByUser());
    EXPECT_EQ(count("/poll.txt"), polls + 1);
    EXPECT_EQ(events.front(), SessionEvent::StateChanged);
}

TEST_F(SessionStateTest, SingleSignOnForgetsTheLogInAlsoWhenNothingOpens)
{
    auto& s = makeSession();
    // The log-in is forgotten even though nothing opens: the setting becomes "false" and the call
    // gives true.
    platform::setSettingsValue("stayLoggedIn", "true");
    // The provider without a sign-on page opens nothing.
    EXPECT_EQ(run(s.singleSignOn(vx7::app::varnel::SsoProvider::Facebook)), true);
    EXPECT_EQ(platform::getSettingsValue("stayLoggedIn"), "false");
}

TEST_F(SessionStateTest, OfflineStartInstallsTheBuiltInUserAndTheTimers)
{
    takeProbeOffline();
    auto& s = makeSession();
    EXPECT_TRUE(run(s.run()));
    ASSERT_TRUE(s.account().user());
    // The built-in offline user has these fixed fields and counts as signed in.
    EXPECT_EQ(s.account().user()->id(), 809258);
    EXPECT_EQ(s.account().user()->username(), "offline");
    EXPECT_EQ(s.account().user()->name(), "Offline Bruger");
    EXPECT_EQ(s.account().user()->email(), "");
    EXPECT_TRUE(s.account().isLoggedIn());
    EXPECT_FALSE(s.isOnline());
    // Only the lists are told; the page reads the state once the start-up is over.
    EXPECT_THAT(events, ElementsAre(SessionEvent::DictionariesChanged));
    EXPECT_TRUE(log.contains("error: HTTP error 503 (Service Unavailable)"));
    // Each of the three offline store files is written as an empty JSON object.
    for (auto name : {"dictionaries.json", "dictionary-tags.json", "method-tags.json"}) {
        EXPECT_EQ(readFileText(dataDirectory() / "offline" / name), "{}") << name;
    }

    // The connectivity and log-in timers, by their periods; each waits for the work it started.
    auto probeErrors = [&] {
        auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), "error: HTTP error 503 (Service Unavailable)");
    };
    // After 59 seconds only the start-up's probe has been made.
    EXPECT_TRUE(advance(59s, [&] { return true; }));
    EXPECT_EQ(count("/poll.txt"), 1u);
    // The 60th second brings the second probe, which logs the same 503 again.
    EXPECT_TRUE(advance(1s, [&] { return probeErrors() == 2; }));
    service.clearScript("/poll.txt");
    events.clear();
    // Online: told, then the log-in by the client id with its lists.
    EXPECT_TRUE(advance(60s, [&] { return events.size() == 3; }));
    EXPECT_TRUE(s.isOnline());
    EXPECT_EQ(count("autologin"), 1u);
    service.script("/poll.txt", ServiceReply::raw(503, "Service Unavailable", ""));
    // Within 480 more seconds a second autologin comes, three more events are told, and the
    // failing probe takes the session offline.
    EXPECT_TRUE(advance(480s, [&] { return count("autologin") == 2 && events.size() == 6 && !s.isOnline(); }));
}

TEST_F(SessionStateTest, OfflineStartTakesTheSavedOfflineUserUnlessItIsDamaged)
{
    struct Case {
        std::string file;
        std::string username;
        bool logsError;
    };
    // A complete file gives its user. A missing name, a string id, an array or cut-off JSON fall
    // back to the built-in "offline" user and log an error.
    const std::vector<Case> cases{
        {R"({"email": "a@b", "id": 7, "name": "Anna", "username": "anna"})", "anna", false},
        {R"({"email": "a@b", "id": 7, "username": "anna"})", "offline", true},
        {R"({"email": "a@b", "id": "7", "name": "Anna", "username": "anna"})", "offline", true},
        {R"([1, 2])", "offline", true},
        {R"({"email": )", "offline", true},
    };
    takeProbeOffline();
    for (const auto& c : cases) {
        writeFileText(vx7::app::session::offlineCredentialsPath(), c.file);
        vx7::testing::LogCapture capture;
        auto& s = makeSession();
        EXPECT_TRUE(run(s.run()));
        ASSERT_TRUE(s.account().user()) << c.file << ::testing::PrintToString(capture.lines());
        EXPECT_EQ(s.account().user()->username(), c.username) << c.file;
        bool logged = false;
        for (const auto& line : capture.lines()) {
            logged = logged || line.starts_with("error: Error loading offline credentials: ");
        }
        EXPECT_EQ(logged, c.logsError) << c.file;
        // Ends this session so the next case starts a new one.
        endSession();
    }
}

TEST_F(SessionStateTest, OnlineStartSignsInWithTheSavedCredentialsWhenAskedTo)
{
    service.addUser("anna", "secret", anna());
    platform::setProtectedSettingsValue("username", "anna");
    platform::setProtectedSettingsValue("password", "secret");
    auto& s = makeSession();
    EXPECT_TRUE(run(s.run()));
    EXPECT_TRUE(s.isOnline());
    // Without stayLoggedIn, the saved credentials sign in once, by the change to online.
    EXPECT_EQ(count("login"), 1u);
    endSession();

    platform::setSettingsValue("stayLoggedIn", "true");
    auto& again = makeSession();
    EXPECT_TRUE(run(again.run()));
    // Once by the change to online, once more by the start-up.
    EXPECT_EQ(count("login"), 3u);
    ASSERT_TRUE(again.account().user());
    EXPECT_EQ(again.account().user()->username(), "anna");
    // What was typed into the log-in form once stays out of the lines of the log-in.
    EXPECT_TRUE(log.contains("info: Logging in with username ****"));
    // No line may hold the password, and the log-in response lines may not hold the username.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        if (line.starts_with("info: Login response")) {
            EXPECT_EQ(line.find("anna"), std::string::npos) << line;
        }
    }
    EXPECT_THAT(log.sourceOf("info: Logging in with username"),
                ::testing::MatchesRegex("session_account\\.cpp:[0-9]+"));
}

TEST_F(SessionStateTest, AFailingStartUpStepIsLoggedAndTheTimersStillCome)
{
    // A dictionaries folder that is a file makes the offline store fail.
    writeFileText(dataDirectory() / "offline" / "dictionaries", "not a folder");
    auto& s = makeSession();
    EXPECT_TRUE(run(s.run()));
    EXPECT_FALSE(s.isOnline());
    // The failing step comes before any probe, yet the 60-second timer still probes later.
    EXPECT_EQ(count("/poll.txt"), 0u);
    bool logged = false;
    for (const auto& line : log.lines()) {
        logged = logged || line.starts_with("info: Error during initialization of session");
    }
    EXPECT_TRUE(logged);
    // Online, then signed in by the client id with its lists: the tick's work is done.
    EXPECT_TRUE(advance(60s, [&] { return s.isOnline() && events.size() == 3; }));
}

TEST_F(SessionStateTest, GoingOnlineSubmitsAndClearsTheSearchLogOfASignedInUser)
{
    takeProbeOffline();
    auto& s = makeSession();
    run(s.run());
    // Logged before the search, which fails: no dictionary has these methods.
    EXPECT_THROW(run(s.search("hus", {"m1", "m2"})), std::out_of_range);
    service.script("submitOfflineLog", ServiceReply::error(9, "Later"));
    service.clearScript("/poll.txt");
    // The built-in offline user counts as signed in, though both log-ins fail.
    service.script("autologin", ServiceReply::error(1, "No"));
    EXPECT_TRUE(run(s.checkConnectivity()));
    ASSERT_EQ(count("submitOfflineLog"), 1u);
    // The log is sent as an array of entries, each with the word and its method ids.
    EXPECT_EQ(service.requests("submitOfflineLog")[0].params[0][0]["word"], "hus");
    EXPECT_EQ(service.requests("submitOfflineLog")[0].params[0][0]["methodIds"], json({"m1", "m2"}));
    // A failing upload is logged, and going online still succeeds.
    EXPECT_TRUE(log.contains("error: Upload failed with error: Varnel error 9 Later"));

    takeProbeOffline();
    run(s.checkConnectivity());
    service.clearScript("/poll.txt");
    service.clearScript("submitOfflineLog");
    // The next change to online sends the kept log again. After the session ends, no log file is
    // left.
    EXPECT_TRUE(run(s.checkConnectivity()));
    EXPECT_EQ(count("submitOfflineLog"), 2u);
    endSession();
    EXPECT_FALSE(std::filesystem::exists(SearchLogger::filePath()));
}

// The page's searches, one of them not UTF-8, made offline: all of them are stored at the end, and
// told to the service after the next start, the one with U+FFFD in place of its ill-formed bytes.
TEST_F(SessionStateTest, ASearchThatIsNotUtf8IsStoredAndToldBesideTheOthersAfterARestart)
{
    takeProbeOffline();
    auto& first = makeSession();
    run(first.run());
    // The third word begins with two bytes that are not valid UTF-8.
    for (std::string word : {"kat", "hund", "\xff\xfekat"}) {
        EXPECT_THROW(run(first.search(word, {"m1"})), std::out_of_range);
    }
    endSession();
    // An empty source means no saving error was logged when the session ended.
    EXPECT_EQ(log.sourceOf("error: Saving search log failed"), "");
    ASSERT_TRUE(std::filesystem::exists(SearchLogger::filePath()));

    auto& second = makeSession();
    run(second.run());
    service.clearScript("/poll.txt");
    service.script("autologin", ServiceReply::error(1, "No"));
    EXPECT_TRUE(run(second.checkConnectivity()));
    ASSERT_EQ(count("submitOfflineLog"), 1u);
    auto submitted = service.requests("submitOfflineLog")[0].params[0];
    ASSERT_EQ(submitted.size(), 3u);
    EXPECT_EQ(submitted[0]["word"], "kat");
    EXPECT_EQ(submitted[1]["word"], "hund");
    // Each ill-formed byte became U+FFFD, encoded in UTF-8 as EF BF BD.
    EXPECT_EQ(submitted[2]["word"], "\xEF\xBF\xBD\xEF\xBF\xBDkat");
    EXPECT_EQ(submitted[2]["methodIds"], json({"m1"}));
    endSession();
    EXPECT_FALSE(std::filesystem::exists(SearchLogger::filePath()));
}

TEST_F(SessionStateTest, AServiceThatRefusesTheSearchLogLeavesItForTheNextUpload)
{
    takeProbeOffline();
    auto& s = makeSession();
    run(s.run());
    EXPECT_THROW(run(s.search("hus", {"m1"})), std::out_of_range);
    // A false result counts as refused, so the log is kept for the next change to online.
    service.script("submitOfflineLog", ServiceReply::result(false));
    service.clearScript("/poll.txt");
    service.script("autologin", ServiceReply::error(1, "No"));
    EXPECT_TRUE(run(s.checkConnectivity()));
    ASSERT_EQ(count("submitOfflineLog"), 1u);

    takeProbeOffline();
    run(s.checkConnectivity());
    service.clearScript("/poll.txt");
    service.script("submitOfflineLog", ServiceReply::result(true));
    EXPECT_TRUE(run(s.checkConnectivity()));
    ASSERT_EQ(count("submitOfflineLog"), 2u);
    EXPECT_EQ(service.requests("submitOfflineLog")[1].params[0][0]["word"], "hus");
    endSession();
    EXPECT_FALSE(std::filesystem::exists(SearchLogger::filePath()));
}

TEST_F(SessionStateTest, GoingOnlineWithNobodySignedInLeavesTheSearchLog)
{
    // Started without run, so no start-up sign-in happens. The 500 probe keeps the session
    // offline.
    service.script("/poll.txt", ServiceReply::raw(500, "Down", ""));
    auto& s = makeSession();
    EXPECT_THROW(run(s.search("hus", {"m1"})), std::out_of_range);
    service.clearScript("/poll.txt");
    service.script("autologin", ServiceReply::error(1, "No"));
    EXPECT_TRUE(run(s.checkConnectivity()));
    EXPECT_FALSE(s.account().isLoggedIn());
    // No user is signed in after the failed autologin, so the search log is not sent.
    EXPECT_EQ(count("submitOfflineLog"), 0u);
    EXPECT_TRUE(log.contains("warning: Autologin failed with error: Varnel error 1 No"));
}

TEST_F(SessionStateTest, DestructionSavesTheLogStopsTheTimersAndTellsNobody)
{
    takeProbeOffline();
    auto& s = makeSession();
    run(s.run());
    // A search with no methods does not throw here.
    run(s.search("hus", {}));
    events.clear();
    endSession();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(std::filesystem::exists(SearchLogger::filePath()));
    auto polls = count("/poll.txt");
    // A whole day of timer time makes no probe, so the timers stopped with the session.
    clock.advance(86400s);
    winapi::testing::pumpPending();
    EXPECT_EQ(count("/poll.txt"), polls);
}

} // namespace

/*
 * Runs a whole session end to end against the fake service. The first test uses the session
 * fixture: it starts online, signs in, downloads a dictionary, loses the probe and searches
 * offline, then reconnects. It checks that the offline search is reported exactly once and that
 * the search log file is gone after the session ends. The second test builds the session by hand
 * on the fake platform so it can count live timers and tick them by a day and by a minute. Each
 * service reply is scripted, or its dictionary added, before the step that asks for it.
 */
#include <gmock/gmock.h>

#include "src/app/offline/dictionary_database.h"
#include "tests/app/offline/test_dictionaries.h"
#include "tests/app/session/session_fixture.h"
#include "tests/support/loopback_http.h"

namespace {

using namespace std::chrono_literals;
using vx7::app::Dictionary;
using vx7::app::session::SearchLogger;
using vx7::app::session::StayLoggedIn;
using vx7::testing::ServiceReply;
using nlohmann::json;

// Builds the getPackage result: one direction titled "da" holding the single method small-1 of
// dictionary small. This is why the session's dictionary list below has exactly one entry, with id
// small.
json package()
{
    json method = {{"methodId", "small-1"}, {"dictionaryId", "small"}, {"title", "Lille"}, {"tags", {"da"}}};
    return json::array({{{"directions", {{{"title", "da"}, {"methods", {method}}}}}}});
}

class WholeSessionTest : public vx7::testing::SessionTest {};

// The user's day: online start, sign-in, a download, the network goes and comes back.
TEST_F(WholeSessionTest, OnlineDownloadOfflineSearchAndBackOnline)
{
    // Registers the test user with password and the account reply that autologin and login return;
    // the empty email is the form the service sends.
    service.addUser("anna", "secret", {{"user", {{"id", 1}, {"username", "anna"}, {"name", "Anna"}, {"email", ""}}}});
    service.script("getPackage", ServiceReply::result(package()));
    service.addDictionary("small", 1, vx7::testing::dictionaryBytes(vx7::testing::smallDictionary("small", 1)), false);

    // The session must finish run() before the online and sign-in checks mean anything.
    auto& s = makeSession();
    ASSERT_TRUE(run(s.run()));
    ASSERT_TRUE(s.isOnline());
    // StayLoggedIn::Yes saves the credentials that the reconnect step below signs in with again.
    ASSERT_TRUE(run(s.login("anna", "secret", StayLoggedIn::Yes)));
    auto list = s.dictionaries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->id(), "small");

    // The download goes on in the background after the call returns, so the test pumps until the
    // record reports isDownloaded.
    ASSERT_TRUE(run(s.startDictionariesDownload({"small"})));
    ASSERT_TRUE(pump([&] { return list[0]->offlineDataState() == Dictionary::isDownloaded; }));

    // The probe fails: the next periodic check takes the session offline.
    takeProbeOffline();
    // Sixty seconds of simulated time are enough for at least one periodic probe, which now fails.
    ASSERT_TRUE(advance(60s, [&] { return !s.isOnline(); }));
    // The search runs on the downloaded data. Its token and per-method value are what getArticle
    // needs for the same method.
    auto found = run(s.search("hus", {"small-1"}));
    ASSERT_TRUE(found);
    auto article = run(s.getArticle("small-1", found->methods().at("small-1"), found->token()));
    ASSERT_TRUE(article);
    // The article joins the entries hus and huse of revision 1 of the small dictionary, separated
    // by an hr.
    EXPECT_EQ(article->data(), "<html><p>hus small rev 1</p><hr><p>huse small rev 1</p></html>");
    // While offline the search is only logged locally, so nothing has been submitted yet.
    EXPECT_EQ(count("submitOfflineLog"), 0u);

    // Back online, as the page's connection check finds: signed in again with the saved
    // credentials, and the search is reported.
    service.clearScript("/poll.txt");
    // With the poll script cleared the probe answers online again. checkConnection returns true
    // and submits the logged search in one request.
    ASSERT_EQ(run(s.checkConnection()), true);
    ASSERT_EQ(count("submitOfflineLog"), 1u);
    // The first parameter is the list of logged searches; it holds the single search made offline.
    auto submitted = service.requests("submitOfflineLog")[0].params[0];
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0]["word"], "hus");
    EXPECT_EQ(submitted[0]["methodIds"], json({"small-1"}));
    EXPECT_EQ(s.account().user()->username(), "anna");
    // Ending the session removes the search log file once its entries have been reported.
    endSession();
    EXPECT_FALSE(std::filesystem::exists(SearchLogger::filePath()));
}

// The same session on the test platform: settings in memory, HTTP to the fake service.
class FakePlatformSessionTest : public ::testing::Test {
protected:
    // The session uses the static thread pool, so the pool is created before the session and
    // destroyed only after it.
    FakePlatformSessionTest() { vx7::util::createStaticThreadPool(); }
    ~FakePlatformSessionTest() override
    {
        // The session is reset first so it is destroyed while the pool still exists.
        session.reset();
        vx7::util::destroyStaticThreadPool();
    }

    vx7::testing::ScopedFakePlatform platform;
    vx7::testing::FakeService service;
    vx7::testing::LogCapture log;
    vx7::app::TerminationFlag app;
    // Optional, so the session is built only after the platform and service are scripted and can
    // be destroyed mid-test to check its timers.
    std::optional<vx7::app::session::Session> session;
};

TEST_F(FakePlatformSessionTest, StartsWithItsTimersAndFollowsTheProbe)
{
    // Sends the platform's HTTP to the fake service's loopback port.
    vx7::testing::sendHttpToLoopback(*platform, service.port());
    json method = {{"methodId", "auto-1"}, {"dictionaryId", "auto"}, {"title", "Auto"}, {"tags", {"da"}}};
    service.script("getPackage", ServiceReply::result(json::array({{{"directions", {{{"methods", {method}}}}}}})));
    // Unlike the first test, no download is started here, yet the record below still reaches
    // isDownloaded.
    service.addDictionary("auto", 1, vx7::testing::dictionaryBytes(vx7::testing::smallDictionary("auto", 1)), true);
    session.emplace(app);
    auto run = [&](auto task) { return vx7::testing::runLazy(std::move(task), *platform); };
    ASSERT_TRUE(run(session->run()));
    EXPECT_TRUE(session->isOnline());
    // Starting the session leaves exactly three live timers on the platform.
    EXPECT_EQ(platform->liveTimerCount(), 3u);
    auto record = session->dictionaries().at(0);
    ASSERT_TRUE(platform->pumpUntil([&] { return record->offlineDataState() == Dictionary::isDownloaded; }));

    // A day later the service offers a new revision, and the automatic download fetches it.
    service.addDictionary("auto", 2, vx7::testing::dictionaryBytes(vx7::testing::smallDictionary("auto", 2)), true);
    platform->tickTimers(86400s);
    // The tick only schedules the update, so right after it the record still reports its earlier
    // state.
    EXPECT_EQ(record->offlineDataState(), Dictionary::isDownloaded);
    ASSERT_TRUE(platform->pumpUntil([&] { return record->offlineDataState() == Dictionary::isUpdating; }));
    ASSERT_TRUE(platform->pumpUntil([&] { return record->offlineDataState() == Dictionary::isDownloaded; }));
    // Revision 2 was fetched exactly once.
    EXPECT_EQ(service.requests("/files/auto/2.dat").size(), 1u);

    // A 200 reply whose body reads OFFLINE takes the session offline on the next check; the body
    // decides, not the status.
    service.script("/poll.txt", ServiceReply::raw(200, "OK", "OFFLINE\n"));
    platform->tickTimers(60s);
    ASSERT_TRUE(platform->pumpUntil([&] { return !session->isOnline(); }));
    session.reset();
    // Destroying the session leaves no timers live on the platform.
    EXPECT_EQ(platform->liveTimerCount(), 0u);
}

} // namespace

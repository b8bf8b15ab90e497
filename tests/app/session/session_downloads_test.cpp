/*
 * Tests of the session's dictionary downloads against the fake service. A fixture subclass scripts
 * the user's package and offers dictionary files. Each test then starts downloads and pumps the
 * loop until the offline states settle. It checks which file paths were fetched, which events
 * reached the listener and which lines were logged. After taking the probe offline, it checks that
 * search and article lookup are answered from the file now installed.
 */
#include <gmock/gmock.h>

#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/dictionary_paths.h"
#include "tests/app/offline/test_dictionaries.h"
#include "tests/app/session/session_fixture.h"

namespace {

using vx7::app::Dictionary;
using vx7::testing::ServiceReply;
using vx7::testing::SessionEvent;
using nlohmann::json;
using ::testing::ElementsAre;

class SessionDownloadsTest : public vx7::testing::SessionTest {
protected:
    // The user's package names the dictionaries, one method each.
    void package(const std::vector<std::string>& ids)
    {
        // Each id becomes one method whose id is the dictionary id plus "-1". For example, "b"
        // gives "b-1", the method the tests later pass to search and getArticle.
        json methods = json::array();
        for (const auto& id : ids) {
            methods.push_back({{"methodId", id + "-1"}, {"dictionaryId", id}, {"title", id}, {"tags", {"t"}}});
        }
        service.script("getPackage",
                       ServiceReply::result(json::array({{{"directions", {{{"title", "d"}, {"methods", methods}}}}}})));
    }
    std::string offer(const std::string& id, int revision, bool autoDownload = false)
    {
        // The file is built by smallDictionary, so the article text names its id and revision, as
        // in "hus b rev 2". This is how a test tells which revision answered.
        return service.addDictionary(id, revision, vx7::testing::dictionaryBytes(vx7::testing::smallDictionary(id, revision)),
                                     autoDownload);
    }
    std::shared_ptr<Dictionary> record(const std::string& id) const
    {
        for (const auto& dictionary : session->dictionaries()) {
            if (dictionary->id() == id) {
                return dictionary;
            }
        }
        return nullptr;
    }
    // Dereferences record without a check, so it may only be called for ids that are in
    // session->dictionaries().
    int state(const std::string& id) const { return record(id)->offlineDataState(); }
    bool settled(const std::vector<std::string>& ids, int wanted)
    {
        // Gives false if the states have not all reached the wanted value within the fixture's
        // ten-second pump.
        return pump([&] {
            return std::ranges::all_of(ids, [&](const auto& id) { return state(id) == wanted; });
        });
    }
    // Started online: the installed dictionaries are open and the lists made.
    vx7::app::session::Session& startedSession()
    {
        // Runs the whole start-up, which opens installed dictionaries and makes the lists. The
        // events are then cleared, so a test sees only what its own calls cause.
        auto& s = makeSession();
        EXPECT_TRUE(run(s.run()));
        EXPECT_TRUE(s.isOnline());
        events.clear();
        return s;
    }
    std::vector<std::string> fileRequests() const
    {
        std::vector<std::string> paths;
        for (const auto& request : service.requests()) {
            // Only file transfers are kept, in the order the fake service received them. Calls
            // such as getDictionaries are left out.
            if (request.path.starts_with("/files/")) {
                paths.push_back(request.path);
            }
        }
        return paths;
    }
};

TEST_F(SessionDownloadsTest, EachDistinctIdIsDownloadedOnceInAscendingOrder)
{
    package({"a", "b"});
    offer("a", 1);
    offer("b", 2);
    auto& s = onlineSession();
    ASSERT_TRUE(run(s.populateDictionaries()));
    auto lists = count("getDictionaries");
    // An empty id list succeeds without asking the service for its dictionary list.
    EXPECT_TRUE(run(s.startDictionariesDownload({})));
    EXPECT_EQ(count("getDictionaries"), lists);

    events.clear();
    // The ids come unsorted and with "b" twice. The test expects one transfer per distinct id, in
    // ascending order.
    EXPECT_TRUE(run(s.startDictionariesDownload({"b", "a", "b"})));
    // The call has already returned while "a" is still downloading, so the transfer goes on in the
    // background.
    EXPECT_EQ(state("a"), Dictionary::isDownloading);
    ASSERT_TRUE(settled({"a", "b"}, Dictionary::isDownloaded));
    EXPECT_THAT(fileRequests(), ElementsAre("/files/a/1.dat", "/files/b/2.dat"));
    // Two DictionariesChanged events for each of the two dictionaries.
    EXPECT_EQ(events, std::vector<SessionEvent>(4, SessionEvent::DictionariesChanged));
    EXPECT_TRUE(std::filesystem::exists(vx7::app::offline::dictionaryFilePath("b", 2)));

    // Offline now: the search and the article come from the downloaded file.
    takeProbeOffline();
    run(s.checkConnectivity());
    auto found = run(s.search("hus", {"b-1"}));
    ASSERT_TRUE(found);
    auto article = run(s.getArticle("b-1", found->methods().at("b-1"), found->token()));
    ASSERT_TRUE(article);
    EXPECT_EQ(article->data(), "<html><p>hus b rev 2</p><hr><p>huse b rev 2</p></html>");
}

TEST_F(SessionDownloadsTest, UnlistedAndUnusableIdsAndARefusedList)
{
    package({"a"});
    offer("a", 1);
    // An id with path separators is offered, so it is in the list, yet the download refuses it.
    offer("../up", 1);
    auto& s = onlineSession();
    ASSERT_TRUE(run(s.populateDictionaries()));
    EXPECT_THROW(run(s.startDictionariesDownload({"zz", "a"})), std::out_of_range);
    // "a" sorts before "zz" and was started before the lookup failed.
    ASSERT_TRUE(settled({"a"}, Dictionary::isDownloaded));

    // Refusing the unusable id still counts as success. Only its log line shows it, and no file is
    // requested for it.
    EXPECT_TRUE(run(s.startDictionariesDownload({"../up"})));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("unusable id ../up")));
    EXPECT_THAT(fileRequests(), ElementsAre("/files/a/1.dat"));

    service.script("getDictionaries", ServiceReply::error(7, "No list"));
    // A list reply that is a service error makes the call false, and the log gives both message
    // and code.
    EXPECT_FALSE(run(s.startDictionariesDownload({"a"})));
    EXPECT_TRUE(log.contains("error: Error getting offline dictionary info: No list (7)"));
}

TEST_F(SessionDownloadsTest, AutomaticDownloadFetchesWhatIsMissingOrOutOfDate)
{
    package({"fresh", "missing", "old", "plain"});
    // "fresh" is installed at the offered revision, "old" is one behind, "missing" is not
    // installed, and "plain" is offered without automatic download. Only "missing" and "old"
    // should be fetched.
    offer("fresh", 1, true);
    offer("missing", 1, true);
    offer("old", 2, true);
    offer("plain", 1, false);
    vx7::testing::installDictionary(vx7::testing::smallDictionary("fresh", 1), 1);
    vx7::testing::installDictionary(vx7::testing::smallDictionary("old", 1), 1);
    auto& s = makeSession();
    // The start-up goes online, signs in by the client id and downloads automatically.
    ASSERT_TRUE(run(s.run()));
    // An installed dictionary with a newer offered revision shows isUpdating rather than
    // isDownloading.
    EXPECT_EQ(state("old"), Dictionary::isUpdating);
    EXPECT_EQ(state("missing"), Dictionary::isDownloading);
    ASSERT_TRUE(settled({"fresh", "missing", "old"}, Dictionary::isDownloaded));
    EXPECT_EQ(state("plain"), Dictionary::notDownloaded);
    EXPECT_THAT(fileRequests(), ElementsAre("/files/missing/1.dat", "/files/old/2.dat"));

    // Nothing left to do: the list is asked once, the downloads start with none.
    auto lists = count("getDictionaries");
    EXPECT_TRUE(run(s.autoDownloadDictionaries()));
    EXPECT_EQ(count("getDictionaries"), lists + 1);
    EXPECT_EQ(fileRequests().size(), 2u);

    takeProbeOffline();
    run(s.checkConnectivity());
    // Offline, the automatic download gives false.
    EXPECT_FALSE(run(s.autoDownloadDictionaries()));
    auto found = run(s.search("bil", {"old-2"}));
    ASSERT_TRUE(found);
    // The offline answer comes from revision 2, so the update replaced the installed revision 1.
    EXPECT_EQ(run(s.getArticle("old-2", found->methods().at("old-2"), found->token()))->data(),
              "<html><p>bil old rev 2</p></html>");
}

TEST_F(SessionDownloadsTest, AFailedDownloadKeepsWhatIsInstalled)
{
    package({"a", "b"});
    offer("a", 2);
    // Revision 2 of "a" is served as plain text that is no dictionary.
    service.serve("/files/a/2.dat", "not a dictionary");
    service.addDictionary("b", 1, "", false);
    // The transfer of "b" is scripted to break off partway.
    service.script("/files/b/1.dat", ServiceReply::cut(std::string(1000, 'x'), 10));
    vx7::testing::installDictionary(vx7::testing::smallDictionary("a", 1), 1);
    auto& s = startedSession();
    ASSERT_TRUE(run(s.startDictionariesDownload({"a", "b"})));
    // Both transfers must have been tried, and "b" has fallen back to notDownloaded since nothing
    // of it was installed.
    ASSERT_TRUE(pump([&] { return fileRequests().size() == 2 && state("b") == Dictionary::notDownloaded; }));
    // "a" goes back to isDownloaded because revision 1 stays installed.
    ASSERT_TRUE(settled({"a"}, Dictionary::isDownloaded));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith("error: Error while downloading dictionary a, rev 2: ")));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith("error: Error while downloading dictionary b, rev 1: ")));
    // Told when each started and when it failed, with why for the page.
    EXPECT_EQ(events, std::vector<SessionEvent>(4, SessionEvent::DictionariesChanged));
    // A file that is no dictionary, and a transfer that the service broke off.
    EXPECT_EQ(record("a")->downloadFailure(), "failed");
    EXPECT_EQ(record("b")->downloadFailure(), "noAnswer");
    // A new attempt forgets the last failure.
    service.clearScript("/files/b/1.dat");
    // Offers "b" again with a real dictionary file, replacing the broken transfer.
    offer("b", 1);
    ASSERT_TRUE(run(s.startDictionariesDownload({"b"})));
    ASSERT_TRUE(settled({"b"}, Dictionary::isDownloaded));
    EXPECT_EQ(record("b")->downloadFailure(), "");
    events.clear();
    takeProbeOffline();
    run(s.checkConnectivity());
    auto found = run(s.search("hus", {"a-1"}));
    EXPECT_EQ(run(s.getArticle("a-1", found->methods().at("a-1"), found->token()))->data(),
              "<html><p>hus a rev 1</p><hr><p>huse a rev 1</p></html>");
    // The failed revision 2 leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(vx7::app::offline::dictionaryFilePath("a", 2)));
}

TEST_F(SessionDownloadsTest, AnInstalledRevisionNeedsNoTransferAndRemovalResetsTheState)
{
    package({"a"});
    vx7::testing::installDictionary(vx7::testing::smallDictionary("a", 3), 3);
    auto& s = startedSession();
    // Revision 3 is already installed, so the call fetches nothing. It still tells the listener
    // once.
    run(s.downloadInBackground("https://www.valmerik.com/files/a/3.dat", "a", 3));
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_EQ(state("a"), Dictionary::isDownloaded);
    EXPECT_THAT(events, ElementsAre(SessionEvent::DictionariesChanged));

    events.clear();
    // Removal sets the state back to notDownloaded and tells no event.
    EXPECT_TRUE(run(s.removeDictionary("a")));
    EXPECT_EQ(state("a"), Dictionary::notDownloaded);
    EXPECT_TRUE(events.empty());
    // The file is pumped for, so its deletion may end after removeDictionary returns.
    EXPECT_TRUE(pump([] { return !std::filesystem::exists(vx7::app::offline::dictionaryFilePath("a", 3)); }));
    // An unknown id makes removal false and is logged.
    EXPECT_FALSE(run(s.removeDictionary("nope")));
    EXPECT_TRUE(log.contains("error: Unknown dictionary id nope"));
}

TEST_F(SessionDownloadsTest, AFailedSubmissionOfTheSearchLogIsFalse)
{
    auto& s = onlineSession();
    EXPECT_TRUE(run(s.submitOfflineLog(json::array({{{"word", "hus"}}}))));
    // The array is sent unchanged as the call's first parameter.
    EXPECT_EQ(service.requests("submitOfflineLog")[0].params[0], json::array({{{"word", "hus"}}}));
    service.script("submitOfflineLog", ServiceReply::error(3, "Full"));
    // An error reply makes the submission false. The log line carries the code and the message.
    EXPECT_FALSE(run(s.submitOfflineLog(json::array())));
    EXPECT_TRUE(log.contains("error: Upload failed with error: Varnel error 3 Full"));
}

} // namespace

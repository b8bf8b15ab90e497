/*
 * Exercises the session's content calls in offline and online modes: search, word completions,
 * suggestions, articles, assets and support requests. Offline answers come from a small installed
 * dictionary and must not call the service; online answers come from the scripted service. Search
 * tokens and method texts are URL-safe Base64, so the helpers decode them for comparison and
 * encode JSON to build tokens. The token's type field then decides which side later calls such as
 * getArticle read from. Searches answered without the service are recorded by the search logger
 * and submitted when the session goes online.
 */
#include <gmock/gmock.h>
#include <spdlog/spdlog.h>

#include "src/util/base64.h"
#include "tests/app/offline/test_dictionaries.h"
#include "tests/app/session/session_fixture.h"

namespace {

using vx7::testing::ServiceReply;
using vx7::testing::writeFileText;
using vx7::util::base64UrlEncode;
using nlohmann::json;
using ::testing::ElementsAre;
using Pair = std::pair<std::string, std::string>;

// Turns URL-safe Base64 text into a string byte for byte; it is used to read tokens and method
// texts.
std::string decode(const std::string& text)
{
    auto bytes = vx7::util::base64UrlDecode(text);
    return {bytes.begin(), bytes.end()};
}

// Builds a token the way the session's results carry one: the compact JSON dump, URL-safe Base64
// encoded. Keys come out sorted because nlohmann::json objects are ordered maps by default.
std::string token(const json& value)
{
    return base64UrlEncode(value.dump());
}

// A session that has started offline with the small dictionary "d" installed.
class SessionContentTest : public vx7::testing::SessionTest {
protected:
    // The probe goes offline before makeSession, so the session's first run already finds no
    // connection and uses the installed dictionary.
    vx7::app::session::Session& offlineSession()
    {
        vx7::testing::installDictionary(vx7::testing::smallDictionary("d", 1), 1);
        takeProbeOffline();
        auto& s = makeSession();
        EXPECT_TRUE(run(s.run()));
        return s;
    }
    // Counts every request except the connectivity polls of /poll.txt, so a check that the service
    // was not asked ignores the probe.
    std::size_t serviceCalls() const
    {
        std::size_t calls = 0;
        for (const auto& request : service.requests()) {
            calls += request.path != "/poll.txt";
        }
        return calls;
    }
};

TEST_F(SessionContentTest, OfflineSearchingIsLoggedAndNeverAsksTheService)
{
    auto& s = offlineSession();
    auto calls = serviceCalls();
    auto found = run(s.search("hus", {"d-1", "d-2"}));
    ASSERT_TRUE(found);
    // The offline token has type "offline" and empty metadata; each method's text is an encoded
    // JSON array, here with two entries for d-1 and one for d-2.
    EXPECT_EQ(decode(found->token()), R"({"query":"hus","resultMetaData":"","type":"offline"})");
    EXPECT_EQ(decode(found->methods().at("d-1")), "[101,102]");
    EXPECT_EQ(decode(found->methods().at("d-2")), "[101]");

    auto completions = run(s.wordSuggestions("hu", {"d-1"}));
    ASSERT_TRUE(completions);
    // Offline completions keep the order the dictionary gives rather than alphabetical order:
    // "husk" comes first, and every entry is marked "prefix".
    EXPECT_THAT(*completions, ElementsAre(Pair{"husk", "prefix"}, Pair{"hus", "prefix"}, Pair{"huse", "prefix"}));
    // An online token without metadata still gives its query offline.
    auto suggestions = run(s.getSuggestions("d-1", token({{"query", "hux"}})));
    ASSERT_TRUE(suggestions);
    EXPECT_THAT(*suggestions, ::testing::Contains("hus"));
    EXPECT_EQ(serviceCalls(), calls);

    // Before the session ends the search log reads as null; ending the session writes the one
    // offline search with its word and method ids.
    auto log = run(vx7::app::session::SearchLogger().getLog());
    EXPECT_TRUE(log.is_null());
    endSession();
    log = run(vx7::app::session::SearchLogger().getLog());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["word"], "hus");
    EXPECT_EQ(log[0]["methodIds"], json({"d-1", "d-2"}));
}

// The page asks the downloaded dictionaries in place of a slow service that has the search
// already: that search is not reported again at the next change to online. One that the service
// never saw is, whether the session was offline or the page was.
TEST_F(SessionContentTest, OnlySearchesThatTheServiceWasNotAskedAreLoggedForIt)
{
    using vx7::app::session::LookUpSource;
    using vx7::app::session::StayLoggedIn;
    vx7::testing::installDictionary(vx7::testing::smallDictionary("d", 1), 1);
    service.addUser("anna", "secret", vx7::testing::anna());
    auto& s = makeSession();
    ASSERT_TRUE(run(s.run()));
    ASSERT_TRUE(s.isOnline());
    ASSERT_TRUE(run(s.login("anna", "secret", StayLoggedIn::No)));

    // hold keeps the online search unanswered, so the Fallback search below runs while the service
    // already has the same query.
    service.hold("search");
    vx7::testing::StartedTask asked(s.search("hus", {"d-1"}));
    ASSERT_TRUE(pump([&] { return count("search") == 1; }));
    // A Fallback search is answered from the downloaded dictionary and yields an offline token,
    // exactly as an offline search does.
    auto inPlace = run(s.search("hus", {"d-1"}, LookUpSource::Fallback));
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(decode(inPlace->token()), R"({"query":"hus","resultMetaData":"","type":"offline"})");
    EXPECT_EQ(decode(inPlace->methods().at("d-1")), "[101,102]");
    // The Downloaded search for "bil" never reached the service, so it must be submitted later;
    // the Fallback "hus" must not be, because the service saw it.
    ASSERT_TRUE(run(s.search("bil", {"d-2"}, LookUpSource::Downloaded)));
    service.release("search");
    ASSERT_TRUE(pump([&] { return asked.done(); }));

    takeProbeOffline();
    ASSERT_FALSE(run(s.checkConnectivity()));
    ASSERT_TRUE(run(s.search("huse", {"d-1"})));
    // A page's answer in place of the service that comes after the change.
    ASSERT_TRUE(run(s.search("husk", {"d-1"}, LookUpSource::Fallback)));
    // Clearing the poll script lets connectivity return, and the change to online submits the log
    // once. It holds "bil" and "huse" in the order they ran, without "hus" or the Fallback "husk".
    service.clearScript("/poll.txt");
    ASSERT_TRUE(run(s.checkConnectivity()));
    ASSERT_EQ(count("submitOfflineLog"), 1u);
    const json submitted = service.requests("submitOfflineLog")[0].params[0];
    std::vector<std::string> words;
    for (const auto& entry : submitted) {
        words.push_back(entry["word"].get<std::string>());
    }
    EXPECT_THAT(words, ElementsAre("bil", "huse"));
}

TEST_F(SessionContentTest, OnlineSearchingGoesToTheService)
{
    auto& s = onlineSession();
    // The reply's exact map supplies each method's text; the session encodes each text and puts
    // the reply's resultMetadata into the token together with the service's type.
    service.script("search", ServiceReply::result({{"exact", {{"m2", "x"}, {"m1", "<p>"}}}, {"resultMetadata", "meta"}}));
    auto found = run(s.search("hus", {"m1", "m2"}));
    ASSERT_TRUE(found);
    EXPECT_EQ(decode(found->token()), R"({"query":"hus","resultMetaData":"meta","type":"varnel"})");
    // m2's text is compared in encoded form and m1's after decoding: the session stores every
    // method's text encoded.
    EXPECT_EQ(found->methods().at("m2"), "eA");
    EXPECT_EQ(decode(found->methods().at("m1")), "<p>");

    service.script("search", ServiceReply::result({{"exact", json::object()}, {"resultMetadata", "only"}}));
    // An empty exact map yields no methods but still a token that carries the metadata.
    found = run(s.search("x", {}));
    EXPECT_TRUE(found->methods().empty());
    EXPECT_EQ(decode(found->token()), R"({"query":"x","resultMetaData":"only","type":"varnel"})");

    service.script("search", ServiceReply::error(12, "Busy"));
    auto refused = run(s.search("hus", {}));
    ASSERT_FALSE(refused);
    // A refusal returns an error with the session's own code instead of the service's 12, and
    // online searches never create the search log file.
    EXPECT_EQ(refused.error().code(), 2701);
    endSession();
    EXPECT_FALSE(std::filesystem::exists(vx7::app::session::SearchLogger::filePath()));
}

TEST_F(SessionContentTest, OnlineSuggestionsAndCompletions)
{
    auto& s = onlineSession();
    service.script("getSuggestions", ServiceReply::result(json::array({{{"words", {"huse", "hus"}}}})));
    auto suggestions = run(s.getSuggestions("m", token({{"query", "q"}, {"resultMetaData", "meta"}})));
    EXPECT_THAT(*suggestions, ElementsAre("huse", "hus"));
    // The token's metadata goes to the service as the second parameter; a token without
    // resultMetaData throws json::out_of_range instead of returning an error.
    EXPECT_EQ(service.requests("getSuggestions")[0].params[1], "meta");
    EXPECT_THROW(run(s.getSuggestions("m", token({{"query", "q"}}))), json::out_of_range);

    service.script("wordSuggestions",
                   ServiceReply::result(json::array({{{"word", "hus"}, {"type", "exact"}, {"methodIds", {"m"}}},
                                                     {{"word", "huse"}, {"type", "fuzzy"}, {"methodIds", {"m"}}}})));
    auto completions = run(s.wordSuggestions("hu", {"m"}));
    // Online completions take the word and type of each reply entry in reply order; methodIds are
    // not kept in the pairs.
    EXPECT_THAT(*completions, ElementsAre(Pair{"hus", "exact"}, Pair{"huse", "fuzzy"}));
}

TEST_F(SessionContentTest, TheTokenChoosesWhereTheArticleComesFrom)
{
    auto& s = offlineSession();
    service.addArticle("hus", "m", "<p>online hus</p>");
    auto data = base64UrlEncode("[101]");
    auto offlineToken = token({{"query", "hus"}, {"resultMetaData", ""}, {"type", "offline"}});
    auto onlineToken = token({{"query", "hus"}, {"resultMetaData", "meta"}, {"type", "varnel"}});

    // Offline, an online search's article still comes from the service.
    auto online = run(s.getArticle("m", "not base64 at all!", onlineToken));
    ASSERT_TRUE(online);
    EXPECT_EQ(online->data(), "<p>online hus</p>");
    // A method with no article on the service gives an error result with code 2700.
    auto missing = run(s.getArticle("other", "", onlineToken));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 2700);

    EXPECT_EQ(run(s.getArticle("d-1", data, offlineToken))->data(), "<html><p>hus d rev 1</p></html>");
    // The type must equal "offline" exactly: "Offline" is not treated as offline, and the call
    // returns an internal error rather than throwing.
    auto other = run(s.getArticle("d-1", data, token({{"query", "hus"}, {"resultMetaData", ""}, {"type", "Offline"}})));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code(), 2700);
    EXPECT_EQ(other.error().message(), "Internal error");

    struct Bad {
        std::string name;
        std::string token;
        std::string data;
    };
    // Each malformed token, and empty data with an offline token, throws a json exception rather
    // than returning an error. Standard Base64's + and / are rejected, and both the metadata key
    // and a string query are required.
    for (const auto& bad : std::vector<Bad>{
             {"empty", "", data},
             {"standard Base64", "eyJ+/w", data},
             {"not JSON", base64UrlEncode("{x"), data},
             {"not an object", token(json::array({1})), data},
             {"no metadata", token({{"query", "hus"}, {"type", "offline"}}), data},
             {"not a string", token({{"query", 5}, {"resultMetaData", ""}, {"type", "offline"}}), data},
             {"empty data offline", offlineToken, ""},
         }) {
        EXPECT_THROW(run(s.getArticle("d-1", bad.data, bad.token)), json::exception) << bad.name;
    }
    // The decoder stops at padding.
    EXPECT_TRUE(run(s.getArticle("d-1", data + "=", offlineToken + "==")));
}

TEST_F(SessionContentTest, AssetsComeFromTheSideTheSessionIsOn)
{
    auto& s = offlineSession();
    // Offline, the asset is read from the installed dictionary "d" and comes back typed image/png.
    auto asset = run(s.fetchAsset("/assets/d/a.png"));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->contentType(), "image/png");
    EXPECT_EQ(std::string(asset->data().begin(), asset->data().end()), "png of d");
    // Offline the name is looked up without its query.
    asset = run(s.fetchAsset("/assets/d/a.png?v=1"));
    ASSERT_TRUE(asset);
    EXPECT_EQ(std::string(asset->data().begin(), asset->data().end()), "png of d");
    // Missing offline, the asset is the error that the service's missing asset gives.
    auto none = run(s.fetchAsset("/assets/none.png"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), 2700);

    // Clearing the poll script and checking connectivity brings the session online, so the later
    // fetches go to the service.
    service.clearScript("/poll.txt");
    run(s.checkConnectivity());
    service.serve("/assets/d/a.png", "online png", "image/png");
    asset = run(s.fetchAsset("/assets/d/a.png"));
    ASSERT_TRUE(asset);
    EXPECT_EQ(std::string(asset->data().begin(), asset->data().end()), "online png");
    // Online the query goes to the service with the path.
    asset = run(s.fetchAsset("/assets/d/a.png?v=1"));
    ASSERT_TRUE(asset);
    EXPECT_EQ(std::string(asset->data().begin(), asset->data().end()), "online png");
    // The request is filed under the bare path, while its target keeps the query string.
    EXPECT_TRUE(service.requests("/assets/d/a.png").back().target.ends_with("/assets/d/a.png?v=1"));
    auto missing = run(s.fetchAsset("/assets/none.png"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 2700);

    // A downloaded dictionary's article asks for its assets there, online too: the service,
    // hanging now, is not asked.
    auto asked = service.requests("/assets/d/a.png").size();
    service.hold("/assets/d/a.png");
    // LookUpSource::Downloaded reads from the installed dictionary even online, so the held route
    // does not block this call and its request count stays the same.
    asset = run(s.fetchAsset("/assets/d/a.png?v=1", vx7::app::session::LookUpSource::Downloaded));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->contentType(), "image/png");
    EXPECT_EQ(std::string(asset->data().begin(), asset->data().end()), "png of d");
    EXPECT_EQ(service.requests("/assets/d/a.png").size(), asked);
    service.release("/assets/d/a.png");
}

TEST_F(SessionContentTest, ASupportRequestAttachesTheLogFiles)
{
    // Only direct children of logs whose names end in lower-case .log are attached, so vx7.2.LOG,
    // notes.txt and deeper/inner.log are left out.
    auto logs = dataDirectory() / "logs";
    writeFileText(logs / "vx7.log", "current");
    writeFileText(logs / "vx7.1.log", "older");
    writeFileText(logs / "vx7.2.LOG", "capital");
    writeFileText(logs / "notes.txt", "text");
    writeFileText(logs / "deeper" / "inner.log", "inner");
    auto& s = onlineSession();

    EXPECT_EQ(run(s.requestSupport("Anna", "a@b", "Hjælp", "Tekst", false)), true);
    auto params = service.requests("requestSupport").back().params;
    EXPECT_EQ(params[1], "Anna");
    EXPECT_EQ(params[4], "Tekst");
    // Without attachments, the sixth parameter is an empty object.
    EXPECT_EQ(params[5], json::object());

    // The flush level is set to err before the call, and the request leaves it at info afterwards;
    // this holds both on success and when listing the logs throws below.
    spdlog::flush_on(spdlog::level::err);
    EXPECT_EQ(run(s.requestSupport("Anna", "a@b", "Hjælp", "Tekst", true)), true);
    params = service.requests("requestSupport").back().params;
    // Attachments map each file's name to its encoded content.
    EXPECT_EQ(params[5], json({{"vx7.1.log", "b2xkZXI="}, {"vx7.log", "Y3VycmVudA=="}}));
    EXPECT_EQ(spdlog::default_logger()->flush_level(), spdlog::level::info);

    service.script("requestSupport", ServiceReply::result(false));
    // A false result from the service still counts as true; only a service refusal makes the call
    // fail.
    EXPECT_EQ(run(s.requestSupport("", "", "", "", false)), true);
    service.script("requestSupport", ServiceReply::error(8, "Closed"));
    auto refused = run(s.requestSupport("", "", "", "", false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 2701);

    std::filesystem::remove_all(logs);
    spdlog::flush_on(spdlog::level::err);
    // With the logs directory gone, attaching throws filesystem_error out of the call instead of
    // returning an error result.
    EXPECT_THROW(run(s.requestSupport("", "", "", "", true)), std::filesystem::filesystem_error);
    EXPECT_EQ(spdlog::default_logger()->flush_level(), spdlog::level::info);
}

} // namespace

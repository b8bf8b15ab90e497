/*
 * Tests how the dictionary routes turn the session's dictionary records into JSON and start
 * offline downloads, using the fixture's installed dictionaries and scripted service.
 * dictionariesJson builds a map keyed by dictionary id, holding methods, tags and an offline block
 * whose dataState comes from dataStateName. The /dictionaries route wraps that map in
 * result.dictionaries and rebuilds it on every request. The last test shows that unreadable
 * records in the service's lists are skipped with a warning, while the readable ones are used.
 */
#include "src/frontend/routes/dictionary_routes.h"

#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app/offline/dictionary.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"

namespace vx7::testing {
namespace {

using frontend::routes::dataStateName;
using frontend::routes::dictionariesJson;

class DictionaryRoutesTest : public LocalApiTest {};

// Keys come out sorted, so 'da' precedes 'en' although 'en' was installed first; query parameters
// do not change the reply.
TEST_F(DictionaryRoutesTest, ListsTheSessionsDictionaries)
{
    installLocalApiDictionary("en");
    installLocalApiDictionary("da");
    start(false);
    const std::string golden =
        R"({"result":{"dictionaries":{)"
        R"("da":{"id":"da","methods":{"da-1":{"id":"da-1","tags":[],"title":"One"},"da-2":{"id":"da-2","tags":[],"title":"Two"}},)"
        R"("offline":{"dataState":"isDownloaded"},"publisher":"Valmerik","tags":[],"title":"Ordbog da"},)"
        R"("en":{"id":"en","methods":{"en-1":{"id":"en-1","tags":[],"title":"One"},"en-2":{"id":"en-2","tags":[],"title":"Two"}},)"
        R"("offline":{"dataState":"isDownloaded"},"publisher":"Valmerik","tags":[],"title":"Ordbog en"}}}})";
    EXPECT_EQ(body("/dictionaries"), golden);
    EXPECT_EQ(body("/dictionaries?ignored=1"), golden);
}

// A dictionary's tags are deduplicated and sorted, while a method keeps its tags in the given
// order. A second method with an existing id replaces the first. The failure member is written
// only when a failure is set, and an unknown data state such as 7 is named 'unknown'.
TEST_F(DictionaryRoutesTest, WritesTagsMethodsAndStates)
{
    auto dictionary = std::make_shared<app::Dictionary>("d", "Tæst", "Valmerik");
    dictionary->addTag("z");
    dictionary->addTag("a");
    dictionary->addTag("a");
    const std::vector<std::string> tags{"z", "a"};
    dictionary->addMethod(std::make_shared<app::DictionaryMethod>("m", "Old", tags, dictionary));
    dictionary->addMethod(std::make_shared<app::DictionaryMethod>("m", "New", tags, dictionary));
    dictionary->setOfflineDataState(7);
    auto bare = std::make_shared<app::Dictionary>("b", "", "");
    bare->setDownloadFailure("noAnswer");
    EXPECT_EQ(dictionariesJson({dictionary, bare}),
              R"({"b":{"id":"b","methods":{},"offline":{"dataState":"notDownloaded","failure":"noAnswer"},)"
              R"("publisher":"","tags":[],"title":""},)"
              "\"d\":{\"id\":\"d\",\"methods\":{\"m\":{\"id\":\"m\",\"tags\":[\"z\",\"a\"],\"title\":\"New\"}},"
              "\"offline\":{\"dataState\":\"unknown\"},\"publisher\":\"Valmerik\",\"tags\":[\"a\",\"z\"],\"title\":\"T\xC3\xA6st\"}}");
    // Only 0 to 3 have names; values on either side fall back to 'unknown'.
    const std::pair<int, std::string_view> states[] = {{-1, "unknown"},      {0, "notDownloaded"}, {1, "isDownloading"},
                                                       {2, "isDownloaded"}, {3, "isUpdating"},    {4, "unknown"}};
    for (auto [state, name] : states) {
        EXPECT_EQ(dataStateName(state), name);
    }
}

// Each reply shows the records as they are then, whatever was answered before.
TEST_F(DictionaryRoutesTest, EveryChangeOfARecordShowsInTheNextReply)
{
    installLocalApiDictionary("da");
    start(false);
    // Parses a fresh reply on each call, so each check reads the records as they are at that
    // moment.
    const auto reply = [&] { return nlohmann::json::parse(body("/dictionaries"))["result"]["dictionaries"]["da"]; };
    EXPECT_EQ(reply()["offline"]["dataState"], "isDownloaded");
    auto da = session->dictionaries().front();
    // Each pair applies one change to the record, then checks the field it should alter. An ASSERT
    // inside a lambda returns only from that lambda, not from the test.
    const std::pair<std::function<void()>, std::function<void(const nlohmann::json&)>> changes[] = {
        {[&] { ASSERT_TRUE(run(session->removeDictionary("da"))); },
         [](const nlohmann::json& shown) { EXPECT_EQ(shown["offline"]["dataState"], "notDownloaded"); }},
        {[&] { da->setDownloadFailure("noAnswer"); },
         [](const nlohmann::json& shown) { EXPECT_EQ(shown["offline"]["failure"], "noAnswer"); }},
        {[&] { da->addTag("t"); }, [](const nlohmann::json& shown) { EXPECT_EQ(shown["tags"], nlohmann::json{"t"}); }},
        {[&] {
             da->addMethod(std::make_shared<app::DictionaryMethod>("da-3", "Three", std::vector<std::string>{}, da));
         },
         [](const nlohmann::json& shown) { EXPECT_EQ(shown["methods"]["da-3"]["title"], "Three"); }},
    };
    for (const auto& [change, check] : changes) {
        change();
        check(reply());
        // Asked again without a change: the same.
        check(reply());
    }
}

// Without dictionaries the map is empty, not missing.
TEST_F(DictionaryRoutesTest, NoDictionaries)
{
    start(false);
    EXPECT_EQ(body("/dictionaries"), R"({"result":{"dictionaries":{}}})");
}

// Activating asks the service for its dictionary list again. An id that is not listed, or no id at
// all, gives code 42. A failed list request gives result false inside result instead of an error.
TEST_F(DictionaryRoutesTest, OfflineActivateStartsListedDictionaries)
{
    start();
    service.addDictionary("da", 3, "file", false);
    auto asked = service.requests("getDictionaries").size();
    EXPECT_EQ(body("/offline-activate?dict-id=da"), R"({"result":{"result":true}})");
    EXPECT_EQ(service.requests("getDictionaries").size(), asked + 1);
    EXPECT_EQ(body("/offline-activate?dict-id=xx"), R"({"error":{"code":42,"message":"Internal error"}})");
    EXPECT_EQ(body("/offline-activate"), R"({"error":{"code":42,"message":"Internal error"}})");
    service.script("getDictionaries", ServiceReply::error(20001, "Ingen adgang"));
    EXPECT_EQ(body("/offline-activate?dict-id=da"), R"({"result":{"result":false}})");
}

// A record of a service list that cannot be read costs that record only: the session starts
// with the others, offers them, searches and downloads them.
TEST_F(DictionaryRoutesTest, ARecordThatCannotBeReadIsSkippedAndTheRestIsUsed)
{
    auto package = localApiPackage({"da", "en"});
    package.push_back({{"title", "Broken"}, {"directions", 5}});
    service.script("getPackage", ServiceReply::result(package));
    auto listed = nlohmann::json::object();
    for (std::string id : {"da", "en"}) {
        auto url = service.addDictionary(id, 1, localApiDictionaryBytes(id), false);
        // Only 'da' is marked for automatic download, so 'en' waits for the activate request.
        listed[id] = {{"dict-id", id}, {"url", url}, {"revision", 1}, {"auto-download", id == "da"}};
    }
    listed["broken"] = {{"dict-id", "broken"}, {"url", "x"}, {"revision", "2"}};
    service.script("getDictionaries", ServiceReply::result(listed));
    service.addArticle("hus", "en-1", "<p>hus</p>");
    LogCapture log;
    start();

    auto offered = nlohmann::json::parse(body("/dictionaries"))["result"]["dictionaries"];
    EXPECT_EQ(offered.size(), 2u) << offered;
    EXPECT_TRUE(offered.contains("da") && offered.contains("en")) << offered;
    EXPECT_TRUE(log.contains("warning: Skipped the record 1 of the getPackage list that cannot be read: "
                             "[json.exception.type_error.302] type must be array, but is number"))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("warning: Skipped the record broken of the getDictionaries list that cannot be read: "
                             "[json.exception.type_error.302] type must be number, but is string"));
    EXPECT_NE(body("/search?query=hus&method-ids=en-1").find(R"("en-1")"), std::string::npos);
    // "da" was downloaded by itself; "en" on request.
    EXPECT_EQ(body("/offline-activate?dict-id=en"), R"({"result":{"result":true}})");
    // The platform is pumped until both records report isDownloaded, because the downloads finish
    // only as the platform runs its pending work.
    EXPECT_TRUE(platform->pumpUntil([&] {
        auto states = nlohmann::json::parse(body("/dictionaries"))["result"]["dictionaries"];
        return states["da"]["offline"]["dataState"] == "isDownloaded"
            && states["en"]["offline"]["dataState"] == "isDownloaded";
    }));
}

} // namespace
} // namespace vx7::testing

/*
 * Tests how the session builds its dictionary list: online from the service's packages, offline
 * from JSON files saved under the offline data directory, merged with dictionaries installed on
 * disk. Each population rewrites the list file and the two tag files, so a later offline start
 * reads what the last online one stored. Damaged or missing files are logged as errors and read as
 * empty. A failing online fetch leaves the list, the events and the files untouched.
 */
#include <gmock/gmock.h>

#include "src/app/offline/dictionary_paths.h"
#include "tests/app/offline/test_dictionaries.h"
#include "tests/app/session/session_fixture.h"

namespace {

using vx7::app::Dictionary;
using vx7::testing::readFileText;
using vx7::testing::ServiceReply;
using vx7::testing::SessionEvent;
using vx7::testing::writeFileText;
using nlohmann::json;
using ::testing::ElementsAre;

// Builds one method entry of a package reply; the publisher is the same for every entry.
json method(std::string id, std::string dictionary, std::string title, json tags, json methodTags)
{
    return {{"methodId", std::move(id)}, {"dictionaryId", std::move(dictionary)}, {"title", std::move(title)},
            {"publisher", "Valmerik"}, {"tags", std::move(tags)}, {"methodTags", std::move(methodTags)}};
}

// Collects a dictionary's method ids in list order, for comparison with ElementsAre.
std::vector<std::string> methodIds(const Dictionary& dictionary)
{
    std::vector<std::string> ids;
    for (const auto& m : dictionary.methods()) {
        ids.emplace_back(m->id());
    }
    return ids;
}

class SessionDictionariesTest : public vx7::testing::SessionTest {
protected:
    std::filesystem::path offlineFile(std::string_view name) const { return dataDirectory() / "offline" / name; }
    // The package: "da" with two directions (its methods name the dictionary twice), "en" with one.
    void scriptPackages()
    {
        // The methods of "da" sit in two directions, so the session must merge them into one
        // dictionary per dictionaryId. A method's title gets its direction appended only where the
        // dictionary has more than one direction.
        json package = json::array({
            {{"title", "Dansk"},
             {"directions",
              {{{"title", "da-en"}, {"methods", {method("da-1", "da", "Dansk", {"sprog"}, {"m"})}}},
               {{"title", "en-da"}, {"methods", {method("da-2", "da", "Engelsk", {"ordbog"}, json::array())}}}}}},
            {{"title", "English"},
             {"directions", {{{"title", "one"}, {"methods", {method("en-1", "en", "English", json::array(), {"x"})}}}}}},
        });
        service.script("getPackage", ServiceReply::result(package));
    }
};

TEST_F(SessionDictionariesTest, TheFirstOfflineStartWritesEmptyLists)
{
    takeProbeOffline();
    auto& s = makeSession();
    // With no saved files and no connection, population succeeds with an empty list and logs both
    // tag files as load errors. It writes each of the three files as an empty object and never
    // asks the service.
    EXPECT_TRUE(run(s.populateDictionaries()));
    EXPECT_TRUE(s.dictionaries().empty());
    EXPECT_THAT(events, ElementsAre(SessionEvent::DictionariesChanged));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith("error: Error loading dictionary tags: ")));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith("error: Error loading method tags: ")));
    for (auto name : {"dictionaries.json", "dictionary-tags.json", "method-tags.json"}) {
        EXPECT_EQ(readFileText(offlineFile(name)), "{}") << name;
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(SessionDictionariesTest, OnlineListsComeFromThePackagesAndTheNextOfflineStartFindsThem)
{
    scriptPackages();
    // After "en" is registered with the service, en reports autoDownload true and da reports
    // false.
    service.addDictionary("en", 3, "file", true);
    auto& s = onlineSession();
    EXPECT_TRUE(run(s.populateDictionaries()));
    auto list = s.dictionaries();
    ASSERT_EQ(list.size(), 2u);
    const auto& da = *list[0];
    EXPECT_EQ(da.id(), "da");
    EXPECT_EQ(da.title(), "Dansk");
    EXPECT_THAT(methodIds(da), ElementsAre("da-1", "da-2"));
    EXPECT_EQ(da.methods()[0]->title(), "Dansk (da-en)");
    EXPECT_EQ(da.methods()[1]->title(), "Engelsk (en-da)");
    // A dictionary's tags are the sorted union of its methods' tags: "ordbog" from da-2 and
    // "sprog" from da-1.
    EXPECT_THAT(da.tags(), ElementsAre("ordbog", "sprog"));
    EXPECT_FALSE(da.autoDownload());
    const auto& en = *list[1];
    EXPECT_EQ(en.methods()[0]->title(), "English");
    EXPECT_TRUE(en.autoDownload());
    // en has no tags, which is logged as a warning but still saved as an empty list.
    EXPECT_TRUE(log.contains("warning: Varnel dictionary en has no tags"));
    // Both tag files share the credentials file's format: sorted keys, two-space indent and CRLF
    // line ends.
    EXPECT_EQ(readFileText(offlineFile("dictionary-tags.json")),
              "{\r\n  \"da\": [\r\n    \"ordbog\",\r\n    \"sprog\"\r\n  ],\r\n  \"en\": []\r\n}");
    EXPECT_EQ(readFileText(offlineFile("method-tags.json")),
              "{\r\n  \"da-1\": [\r\n    \"m\"\r\n  ],\r\n  \"da-2\": [],\r\n  \"en-1\": [\r\n    \"x\"\r\n  ]\r\n}");

    // Offline, with "en" installed: the list and tags of the last online start, and the state.
    vx7::testing::installDictionary(vx7::testing::smallDictionary("en", 1), 1);
    endSession();
    takeProbeOffline();
    auto& offline = makeSession();
    EXPECT_TRUE(run(offline.run()));
    list = offline.dictionaries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_THAT(methodIds(*list[0]), ElementsAre("da-1", "da-2"));
    EXPECT_EQ(list[0]->methods()[0]->title(), "Dansk (da-en)");
    // Offline, the saved list and tags come back; the download state follows what is installed,
    // and autoDownload reads false.
    EXPECT_EQ(list[0]->offlineDataState(), Dictionary::notDownloaded);
    EXPECT_THAT(list[0]->methods()[0]->tags(), ElementsAre("m"));
    EXPECT_EQ(list[1]->offlineDataState(), Dictionary::isDownloaded);
    EXPECT_EQ(list[1]->title(), "English");
    EXPECT_FALSE(list[1]->autoDownload());
}

TEST_F(SessionDictionariesTest, AnInstalledDictionaryOutsideTheListTakesTheSavedTags)
{
    vx7::testing::installDictionary(vx7::testing::smallDictionary("small", 1), 1);
    // The method tags file has text after its object and the dictionary tags file is an array. The
    // first still yields small-1's tags, while the second is logged as an error and read as empty.
    writeFileText(offlineFile("method-tags.json"), R"({"small-1": ["a", "b"], "small-2": []} trailing)");
    writeFileText(offlineFile("dictionary-tags.json"), R"(["not", "an object"])");
    takeProbeOffline();
    auto& s = makeSession();
    EXPECT_TRUE(run(s.run()));
    auto list = s.dictionaries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->title(), "Ordbog small");
    EXPECT_EQ(list[0]->offlineDataState(), Dictionary::isDownloaded);
    EXPECT_THAT(list[0]->methods()[0]->tags(), ElementsAre("a", "b"));
    EXPECT_TRUE(list[0]->tags().empty());
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith("error: Error loading dictionary tags: ")));
    // A method with an empty tag list gives no warning, but a dictionary without tags does.
    EXPECT_FALSE(log.contains("warning: Method small-2 contains no tags"));
    EXPECT_TRUE(log.contains("warning: Dictionary small contains no tags"));
    // The installed dictionary is added to the saved list file, although it was not in it before.
    EXPECT_THAT(readFileText(dataDirectory() / "offline" / "dictionaries.json"), ::testing::HasSubstr("\"small-1\""));
}

// A downloaded dictionary's names are the file's bytes: one that is not UTF-8 is stored with U+FFFD
// in its place, and the lists are written whole, with a line that says so.
TEST_F(SessionDictionariesTest, ADictionaryWhoseNamesAreNotUtf8IsListedAndStoredWithTheRest)
{
    auto small = vx7::testing::smallDictionary("small", 1);
    small.title = "Ordbog \xff";
    small.methods[1].id = "small-\xfe";
    vx7::testing::installDictionary(small, 1);
    vx7::testing::installDictionary(vx7::testing::smallDictionary("en", 1), 1);
    takeProbeOffline();
    auto& s = makeSession();
    EXPECT_TRUE(run(s.run()));
    // The UTF-8 bytes of U+FFFD, which replace each invalid byte in titles and ids.
    const std::string r = "\xEF\xBF\xBD";
    // Replaced as the file is read: the page's list, written strictly, holds them too.
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& dictionary : s.dictionaries()) {
        listed.push_back(*dictionary);
    }
    // dump throws on invalid UTF-8 by default, so a dump that succeeds shows the bytes were
    // replaced before the list was built.
    EXPECT_NO_THROW(listed.dump());
    EXPECT_THAT(listed.dump(), ::testing::HasSubstr("\"Ordbog " + r + "\""));
    auto list = readFileText(offlineFile("dictionaries.json"));
    for (const auto& held : {"\"Ordbog " + r + "\"", "\"small-" + r + "\"", std::string("\"small-1\""),
                             std::string("\"en-2\"")}) {
        EXPECT_THAT(list, ::testing::HasSubstr(held));
    }
    EXPECT_THAT(readFileText(offlineFile("method-tags.json")), ::testing::HasSubstr("\"small-" + r + "\": []"));
    EXPECT_EQ(log.sourceOf("error: Error s"), "");

    // The next offline start reads both lists back.
    endSession();
    // The probe stays offline, so the second session reads the lists just written and finds both
    // dictionaries.
    auto& next = makeSession();
    EXPECT_TRUE(run(next.run()));
    EXPECT_EQ(next.dictionaries().size(), 2u);
    EXPECT_EQ(log.sourceOf("error: Error loading dictionary list"), "");
}

TEST_F(SessionDictionariesTest, ADamagedSavedListIsLoggedAndReadAsEmpty)
{
    // Three damaged forms: an entry whose id is a number, truncated JSON, and a string instead of
    // a list. Each is logged and read as an empty list.
    for (const auto& content : {std::string("[{\"id\": 5}]"), std::string("{\"x\": "), std::string("\"text\"")}) {
        writeFileText(offlineFile("dictionaries.json"), content);
        takeProbeOffline();
        vx7::testing::LogCapture capture;
        auto& s = makeSession();
        EXPECT_TRUE(run(s.populateDictionaries()));
        EXPECT_TRUE(s.dictionaries().empty());
        EXPECT_THAT(capture.lines(), ::testing::Contains(::testing::StartsWith("error: Error loading dictionary list: ")))
            << content;
        // Ending the session lets the next iteration make a fresh one from the next damaged file.
        endSession();
    }
}

TEST_F(SessionDictionariesTest, AFailingPopulationLeavesListsAndFilesAlone)
{
    scriptPackages();
    auto& s = onlineSession();
    ASSERT_TRUE(run(s.populateDictionaries()));
    auto before = readFileText(offlineFile("dictionaries.json"));
    events.clear();
    service.script("getPackage", ServiceReply::raw(500, "Broken", ""));
    // An HTTP failure throws out of populateDictionaries before anything is replaced, so the two
    // dictionaries, the events and the list file stay as they were.
    EXPECT_ANY_THROW(run(s.populateDictionaries()));
    EXPECT_EQ(s.dictionaries().size(), 2u);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(readFileText(offlineFile("dictionaries.json")), before);

    // A refusal of the service only empties the packages' part.
    service.script("getPackage", ServiceReply::error(4, "No package"));
    // Unlike a transport failure, a refusal returns success, with the warning logged and the list
    // left empty.
    EXPECT_TRUE(run(s.populateDictionaries()));
    EXPECT_TRUE(s.dictionaries().empty());
    EXPECT_TRUE(log.contains("warning: Getting packages failed: Varnel error 4 No package"));
    // clearDictionaries on a list that is already empty leaves it empty.
    s.clearDictionaries();
    EXPECT_TRUE(s.dictionaries().empty());
}

} // namespace

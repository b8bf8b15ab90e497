/*
 * Tests the dictionary record and its methods, their JSON form and the dictionaries file on disk.
 * Records are built in memory, turned into JSON and parsed back as a list of shared pointers, so
 * the checks see exactly what survives a round trip. The file tests write with
 * writeDictionariesFile into a temporary folder, compare the raw bytes, then read the file back
 * with readDictionariesFile.
 */
#include "src/app/offline/dictionary.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace {

using vx7::app::Dictionary;
using vx7::app::DictionaryMethod;
using Json = nlohmann::json;
using Records = std::vector<std::shared_ptr<Dictionary>>;

// Builds a method titled after its id, with a back link to the dictionary, and registers it. The
// returned pointer lets tests compare identity with what the dictionary later answers.
std::shared_ptr<DictionaryMethod> addMethod(const std::shared_ptr<Dictionary>& dictionary, std::string_view id,
                                            std::vector<std::string> tags = {})
{
    auto method = std::make_shared<DictionaryMethod>(id, std::string(id) + " title", tags, dictionary);
    dictionary->addMethod(method);
    return method;
}

// Dumps to text and parses that text again, so reading starts from freshly parsed JSON rather than
// from the writer's own object.
Records readBack(const Json& json)
{
    return Json::parse(json.dump()).get<Records>();
}

// Reads in binary mode so that the \r\n line breaks arrive exactly as written, which the byte
// comparison of the file format relies on.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(DictionaryRecord, StartsEmptyAndKeepsTagsSortedAndDistinct)
{
    auto dictionary = std::make_shared<Dictionary>("da", "Dansk", "Valmerik");
    EXPECT_EQ(dictionary->offlineDataState(), Dictionary::notDownloaded);
    EXPECT_FALSE(dictionary->autoDownload());
    EXPECT_TRUE(dictionary->methods().empty());

    // Adding b twice keeps one copy, and the set orders a before b whatever the insertion order.
    // Lookup is case sensitive, so B is absent.
    dictionary->addTag("b");
    dictionary->addTag("a");
    dictionary->addTag("b");
    EXPECT_EQ(dictionary->tags(), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(dictionary->hasTag("a"));
    EXPECT_FALSE(dictionary->hasTag("B"));

    Json json = *dictionary;
    EXPECT_EQ(json["tags"], Json::parse(R"(["a","b"])"));
}

TEST(DictionaryRecord, FindsMethodsAndLetsThemOutliveTheDictionary)
{
    auto dictionary = std::make_shared<Dictionary>("da", "Dansk", "Valmerik");
    auto first = addMethod(dictionary, "m1");
    // A second method with id m1 does not change the lookup: method("m1") still answers the first
    // pointer.
    addMethod(dictionary, "m1");
    EXPECT_EQ(dictionary->method("m1"), first);
    EXPECT_EQ(dictionary->method("m2"), nullptr);
    EXPECT_EQ(first->dictionary(), dictionary);

    // The method's back link does not keep the dictionary alive. Once the last owner lets go,
    // dictionary() answers null.
    dictionary.reset();
    EXPECT_EQ(first->dictionary(), nullptr);
}

TEST(DictionaryJson, WritesMethodsByIdWithTheirTagsInOrder)
{
    auto dictionary = std::make_shared<Dictionary>("da", "Dansk", "Valmerik");
    // Method tags keep duplicates and insertion order, unlike the dictionary's own tag set. The
    // JSON holds the later m1 under key m1, with methods keyed by id and the keys in sorted order.
    addMethod(dictionary, "m2", {"x", "x"});
    addMethod(dictionary, "m1");
    auto replaced = std::make_shared<DictionaryMethod>("m1", "later", std::vector<std::string>{"y"}, dictionary);
    dictionary->addMethod(replaced);

    Json json = *dictionary;
    EXPECT_EQ(json, Json::parse(R"({
        "id": "da", "title": "Dansk", "publisher": "Valmerik", "tags": [],
        "methods": {
            "m1": {"id": "m1", "title": "later", "tags": ["y"]},
            "m2": {"id": "m2", "title": "m2 title", "tags": ["x", "x"]}
        }})"));

    // After reading back, methods come in key order, m1 then m2, and each one's back link points
    // to the new record.
    auto records = readBack(Records{dictionary});
    ASSERT_EQ(records.size(), 1u);
    const auto& methods = records[0]->methods();
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0]->id(), "m1");
    EXPECT_EQ(methods[1]->id(), "m2");
    EXPECT_EQ(std::vector<std::string>(methods[1]->tags().begin(), methods[1]->tags().end()),
              (std::vector<std::string>{"x", "x"}));
    EXPECT_EQ(methods[0]->dictionary(), records[0]);
}

TEST(DictionaryJson, ReadsBackWithoutDownloadState)
{
    auto dictionary = std::make_shared<Dictionary>("da", "Dansk", "Valmerik");
    // The download state and the auto-download flag are not written to JSON, so the record read
    // back has the defaults again.
    dictionary->setOfflineDataState(Dictionary::isDownloaded);
    dictionary->setAutoDownload(true);

    auto records = readBack(Records{dictionary});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->offlineDataState(), Dictionary::notDownloaded);
    EXPECT_FALSE(records[0]->autoDownload());
    EXPECT_TRUE(records[0]->methods().empty());
}

TEST(DictionaryJson, ReadsListsLeniently)
{
    struct Case {
        const char* json;
        std::vector<std::string> ids;
        std::vector<std::string> tags;
    };
    // An object is read through its values and its keys are ignored. null and empty containers
    // give no records. A string tags field counts as a one-element list, and unknown fields such
    // as extra are ignored.
    const Case cases[] = {
        {"{}", {}, {}},
        {"[]", {}, {}},
        {"null", {}, {}},
        {R"({"other": {"id": "inner", "title": "t", "publisher": "p", "tags": [], "methods": {}}})", {"inner"}, {}},
        {R"([{"id": "a", "title": "t", "publisher": "p", "tags": "one", "methods": {}, "extra": 1}])", {"a"}, {"one"}},
    };
    for (const auto& c : cases) {
        auto records = Json::parse(c.json).get<Records>();
        std::vector<std::string> ids;
        for (const auto& record : records) {
            ids.push_back(record->id());
        }
        EXPECT_EQ(ids, c.ids) << c.json;
        if (!records.empty()) {
            EXPECT_EQ(std::vector<std::string>(records[0]->tags().begin(), records[0]->tags().end()), c.tags);
        }
    }
}

TEST(DictionaryJson, RejectsTheWholeListForOneBadRecord)
{
    const char* good = R"({"id": "a", "title": "t", "publisher": "p", "tags": [], "methods": {}})";
    // The bad records are: one missing publisher, a numeric title, a numeric tag, a method whose
    // tags field is a single string (unlike the dictionary-level tags, which accept one), a method
    // without a title, and a value that is not an object. Any one of them fails the whole list
    // instead of being skipped.
    const std::string bad[] = {
        R"({"id": "b", "title": "t", "tags": [], "methods": {}})",
        R"({"id": "b", "title": 5, "publisher": "p", "tags": [], "methods": {}})",
        R"({"id": "b", "title": "t", "publisher": "p", "tags": [1], "methods": {}})",
        R"({"id": "b", "title": "t", "publisher": "p", "tags": [],
            "methods": {"m": {"id": "m", "title": "t", "tags": "single"}}})",
        R"({"id": "b", "title": "t", "publisher": "p", "tags": [], "methods": {"m": {"id": "m", "tags": []}}})",
        R"("text")",
    };
    for (const auto& record : bad) {
        auto list = Json::parse("[" + std::string(good) + ", " + record + "]");
        EXPECT_THROW(list.get<Records>(), std::exception) << record;
    }
    EXPECT_THROW(Json::parse("\"text\"").get<Records>(), std::exception);
    EXPECT_THROW(Json::parse("12").get<Records>(), std::exception);
}

TEST(DictionariesFile, WritesTheFileFormatAtomicallyAndReadsItBack)
{
    vx7::testing::TempDir dir;
    auto path = dir.path() / "offline" / "dictionaries.json";
    auto dictionary = std::make_shared<Dictionary>("da", "Dansk ordbog æøå", "Valmerik");
    dictionary->addTag("da");
    addMethod(dictionary, "m1", {"t"});

    // The writer creates the missing offline folder. The output uses a two-space indent, CRLF line
    // breaks, sorted keys and no final newline, and the non-ASCII title is written as is rather
    // than escaped.
    vx7::app::writeDictionariesFile(path, {{"da", dictionary}});
    EXPECT_EQ(fileText(path),
              "{\r\n"
              "  \"da\": {\r\n"
              "    \"id\": \"da\",\r\n"
              "    \"methods\": {\r\n"
              "      \"m1\": {\r\n"
              "        \"id\": \"m1\",\r\n"
              "        \"tags\": [\r\n"
              "          \"t\"\r\n"
              "        ],\r\n"
              "        \"title\": \"m1 title\"\r\n"
              "      }\r\n"
              "    },\r\n"
              "    \"publisher\": \"Valmerik\",\r\n"
              "    \"tags\": [\r\n"
              "      \"da\"\r\n"
              "    ],\r\n"
              "    \"title\": \"Dansk ordbog æøå\"\r\n"
              "  }\r\n"
              "}");
    // Only the file itself is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

    auto records = vx7::app::readDictionariesFile(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->title(), "Dansk ordbog æøå");
    ASSERT_EQ(records[0]->methods().size(), 1u);

    // An empty map writes a bare {} with no line break.
    vx7::app::writeDictionariesFile(path, {});
    EXPECT_EQ(fileText(path), "{}");
}

TEST(DictionariesFile, ReadsNothingFromAMissingFileAndFailsOnGarbage)
{
    vx7::testing::TempDir dir;
    auto path = dir.path() / "dictionaries.json";
    // A missing file is not an error and reads as no records.
    EXPECT_TRUE(vx7::app::readDictionariesFile(path).empty());

    // Text after the first complete JSON value is ignored, and an empty object gives no records.
    // Text that is not JSON at all throws.
    std::ofstream(path) << "{\n}\nnot json after the value";
    EXPECT_TRUE(vx7::app::readDictionariesFile(path).empty());

    std::ofstream(path) << "not json";
    EXPECT_THROW(vx7::app::readDictionariesFile(path), std::exception);
}

} // namespace

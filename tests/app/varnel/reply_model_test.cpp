/*
 * Reads the service's reply shapes from JSON and pins down how each reader handles key order,
 * missing members, wrong types and empty input. Each model is built through nlohmann::json's
 * get<T>(). A test either compares the accessors against a parsed literal, or hands a malformed
 * value to expectJsonError with the nlohmann exception id and message it must raise. Ids 302, 304
 * and 306 are type errors and 403 is a missing key, so the ids show which members are read with a
 * default and which with at().
 */
#include <map>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/app/varnel/asset.h"
#include "src/app/varnel/offline_dictionary.h"
#include "src/app/varnel/package_entry.h"
#include "src/app/varnel/search_result.h"
#include "src/app/varnel/suggestions.h"
#include "src/app/varnel/word_suggestions.h"
#include "tests/app/varnel/json_expectations.h"

namespace {

using nlohmann::json;
using namespace vx7::app::varnel;
using vx7::testing::expectJsonError;
using Dictionaries = std::map<std::string, OfflineDictionary>;
using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ReplyModel, DictionariesAreReadByIdInByteOrderWithDefaultsForMissingKeys)
{
    // The keys of a std::map compare by byte, so "Ab" (capital A is 65) sorts before "ab" (97),
    // and both sort before "zz".
    auto dictionaries = json::parse(R"({
        "zz": {"dict-id": "zz", "url": "https://x/zz.dat", "revision": 4294967303, "auto-download": true},
        "Ab": {"revision": true},
        "ab": {}
    })").get<Dictionaries>();
    ASSERT_EQ(dictionaries.size(), 3u);
    std::vector<std::string> ids;
    for (const auto& [id, dictionary] : dictionaries) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (Strings{"Ab", "ab", "zz"}));
    const auto& full = dictionaries.at("zz");
    EXPECT_EQ(full.dictId(), "zz");
    EXPECT_EQ(full.url(), "https://x/zz.dat");
    // 4294967303 is 2^32 + 7, so the expected 7 means only the low 32 bits of the revision are
    // kept.
    EXPECT_EQ(full.revision(), 7);
    EXPECT_TRUE(full.autoDownload());
    // A boolean revision is read as a number, true giving 1, unlike auto-download, which refuses
    // the number 1 in the malformed cases.
    EXPECT_EQ(dictionaries.at("Ab").revision(), 1);
    // An entry with no members takes every default: empty strings, revision 0 and auto-download
    // off.
    const auto& empty = dictionaries.at("ab");
    EXPECT_EQ(empty.dictId(), "");
    EXPECT_EQ(empty.url(), "");
    EXPECT_EQ(empty.revision(), 0);
    EXPECT_FALSE(empty.autoDownload());
    // An empty object gives an empty map rather than an error.
    EXPECT_TRUE(json::object().get<Dictionaries>().empty());
}

TEST(ReplyModel, MalformedDictionaries)
{
    // The top level must be an object; an array fails with type error 302 before any entry is
    // read.
    expectJsonError<Dictionaries>(json::array(), 302, "type must be object, but is array");
    // Error 306 comes from value(), so each member of an entry is read through value() with a
    // default, which is why an entry that is an array fails while a missing member does not.
    expectJsonError<Dictionaries>({{"a", json::array()}}, 306, "cannot use value() with array");
    // A member that is present must have its own type; a string revision is not converted.
    expectJsonError<Dictionaries>({{"a", {{"revision", "7"}}}}, 302, "type must be number, but is string");
    // Numbers with a fraction, and 1e300, which no integer type holds, are refused as non-integers
    // instead of being truncated.
    expectJsonError<Dictionaries>({{"a", {{"revision", 7.9}}}}, 302, "type must be integer, but is number");
    expectJsonError<Dictionaries>({{"a", {{"revision", 1e300}}}}, 302, "type must be integer, but is number");
    expectJsonError<Dictionaries>({{"a", {{"auto-download", 1}}}}, 302, "type must be boolean, but is number");
    expectJsonError<Dictionaries>({{"a", {{"url", nullptr}}}}, 302, "type must be string, but is null");
}

TEST(ReplyModel, PackageEntriesHoldDirectionsThatHoldMethods)
{
    // The blank method and the blank package entry check that each level defaults to empty strings
    // and empty lists; the "tags" member fills dictionaryTags().
    auto package = json::parse(R"([
        {"title": "Package", "directions": [
            {"title": "Danish-English", "methods": [
                {"methodId": "m1", "dictionaryId": "d1", "title": "Big", "publisher": "Valmerik",
                 "tags": ["a", "b"], "methodTags": ["c"]},
                {}
            ]},
            {"title": "Empty"}
        ]},
        {}
    ])").get<std::vector<PackageEntry>>();
    ASSERT_EQ(package.size(), 2u);
    EXPECT_EQ(package[0].title(), "Package");
    ASSERT_EQ(package[0].directions().size(), 2u);
    const auto& direction = package[0].directions()[0];
    EXPECT_EQ(direction.title(), "Danish-English");
    ASSERT_EQ(direction.methods().size(), 2u);
    const auto& method = direction.methods()[0];
    EXPECT_EQ(method.methodId(), "m1");
    EXPECT_EQ(method.dictionaryId(), "d1");
    EXPECT_EQ(method.title(), "Big");
    EXPECT_EQ(method.publisher(), "Valmerik");
    // The tag lists are copied into vectors through begin() and end(), so the comparison also
    // checks that the order of the JSON array is kept.
    EXPECT_EQ(Strings(method.dictionaryTags().begin(), method.dictionaryTags().end()), (Strings{"a", "b"}));
    EXPECT_EQ(Strings(method.methodTags().begin(), method.methodTags().end()), (Strings{"c"}));
    const auto& blank = direction.methods()[1];
    EXPECT_EQ(blank.methodId(), "");
    EXPECT_TRUE(blank.dictionaryTags().empty());
    EXPECT_TRUE(package[0].directions()[1].methods().empty());
    EXPECT_TRUE(package[1].directions().empty());
    EXPECT_TRUE(json::array().get<std::vector<PackageEntry>>().empty());
}

TEST(ReplyModel, MalformedPackages)
{
    using Package = std::vector<PackageEntry>;
    // A package must be a JSON array at the top, and each tag list must be an array of strings; a
    // bad value three levels down still fails the whole read.
    expectJsonError<Package>(json::object(), 302, "type must be array, but is object");
    expectJsonError<Package>(json::parse(R"([{"directions": [{"methods": [{"tags": "a"}]}]}])"), 302,
                             "type must be array, but is string");
    expectJsonError<Package>(json::parse(R"([{"directions": [{"methods": [{"methodTags": ["a", 1]}]}]}])"), 302,
                             "type must be string, but is number");
}

TEST(ReplyModel, SearchResultPairsFollowTheLibrarysIteration)
{
    struct Case {
        std::string exact;
        Pairs expected;
    };
    // The pairs follow nlohmann::json's items(): object keys come sorted, array elements take
    // their index as key, null yields no pair, and a lone scalar yields one pair with an empty
    // key.
    std::vector<Case> cases = {
        {R"({"b": "text b", "a": "text a"})", {{"a", "text a"}, {"b", "text b"}}},
        {R"(["first", "second"])", {{"0", "first"}, {"1", "second"}}},
        {"null", {}},
        {R"("single")", {{"", "single"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exact);
        // Each case is placed as the "exact" member of an otherwise fixed reply, so only the
        // pairing differs between cases.
        auto result = json::parse(R"({"exact": )" + c.exact + R"(, "resultMetadata": "meta"})").get<SearchResult>();
        EXPECT_EQ(result.exact(), c.expected);
        EXPECT_EQ(result.resultMetadata(), "meta");
    }
}

TEST(ReplyModel, MalformedSearchResults)
{
    // Both members are read with at(), so a missing key gives 403 and the error names the first
    // one missing; each pair value must be a string; an array reply fails at the first at() with
    // 304.
    expectJsonError<SearchResult>(json::object(), 403, "key 'exact' not found");
    expectJsonError<SearchResult>({{"exact", json::object()}}, 403, "key 'resultMetadata' not found");
    expectJsonError<SearchResult>({{"exact", {{"m", 1}}}, {"resultMetadata", ""}}, 302,
                                  "type must be string, but is number");
    expectJsonError<SearchResult>(json::array(), 304, "cannot use at() with array");
}

TEST(ReplyModel, SuggestionsAreTheWordsOfTheFirstElement)
{
    struct Case {
        std::string result;
        Strings words;
    };
    // Only the first element counts: for an array that is index 0, for an object the key that
    // sorts first, so "m" wins over "z". Null, {} and [] have no first element and give no words,
    // and a null words member gives none either.
    std::vector<Case> cases = {
        {"null", {}},
        {"{}", {}},
        {"[]", {}},
        {R"([{"words": ["a", "b"]}, {"words": ["c"]}])", {"a", "b"}},
        {R"({"z": {"words": ["z"]}, "m": {"words": ["m"]}})", {"m"}},
        {R"([{"words": null}])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(json::parse(c.result).get<Suggestions>().words(), c.words);
    }
    // Once a first element exists it must be an object with a words key: a missing key is error
    // 403, a string element error 304.
    expectJsonError<Suggestions>(json::parse(R"([{}])"), 403, "key 'words' not found");
    expectJsonError<Suggestions>(json::parse(R"(["text"])"), 304, "cannot use at() with string");
}

TEST(ReplyModel, WordSuggestionsKeepTheirOrderAndNeedEveryKey)
{
    // Suggestions keep the order of the JSON array, and methodIds may be empty.
    auto read = json::parse(R"([
        {"word": "hus", "methodIds": ["m1"], "type": "exact"},
        {"word": "huse", "methodIds": [], "type": "prefix"}
    ])").get<WordSuggestions>();
    ASSERT_EQ(read.suggestions().size(), 2u);
    EXPECT_EQ(read.suggestions()[0].word(), "hus");
    EXPECT_EQ(read.suggestions()[0].methodIds(), Strings{"m1"});
    EXPECT_EQ(read.suggestions()[0].type(), "exact");
    EXPECT_EQ(read.suggestions()[1].word(), "huse");
    EXPECT_EQ(read.suggestions()[1].type(), "prefix");
    EXPECT_TRUE(json::array().get<WordSuggestions>().suggestions().empty());
    // A default-constructed json is null, which, like an empty array, yields no suggestions.
    EXPECT_TRUE(json().get<WordSuggestions>().suggestions().empty());

    // Every entry needs word, methodIds and type: a missing key is 403, a string methodIds is 302
    // and a top-level string is 304.
    expectJsonError<WordSuggestions>(json::parse(R"([{"word": "a", "methodIds": []}])"), 403,
                                     "key 'type' not found");
    expectJsonError<WordSuggestions>(json::parse(R"([{"word": "a", "methodIds": "m", "type": "t"}])"), 302,
                                     "type must be array, but is string");
    expectJsonError<WordSuggestions>("text", 304, "cannot use at() with string");
}

TEST(ReplyModel, AnAssetKeepsItsContentTypeAlsoWithoutBody)
{
    // A zero-length body still keeps the content type it was given.
    Asset asset("image/png", {});
    EXPECT_EQ(asset.contentType(), "image/png");
    EXPECT_TRUE(asset.data().empty());
}

} // namespace

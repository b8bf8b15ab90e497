#include "tools/demo_service/offline_answers.h"

#include <future>

#include <gtest/gtest.h>

#include "src/app/termination_flag.h"
#include "src/util/thread_pool.h"
#include "tests/support/run_lazy.h"
#include "tools/demo_service/dictd_converter.h"

namespace vx7::tools {
namespace {

using nlohmann::json;
using testing::ServiceReply;
using testing::ServiceRequest;

const std::vector<std::string> headwords = {
    "husmor", "hus", "huse", "husdyr", "hud", "hul", "hule", "hund", "hun", "huske", "bogstav", "bog",
    "bogen", "bo", "bod", "bold", "ålekvabbe", "ål", "æblemost", "æble", "Aalborg",
};

// The demo dictionary made from dictd entries, installed where the offline store finds it, and
// the service's answers over it. The answers wait for the main thread, which the test pumps.
class OfflineAnswersTest : public ::testing::Test {
protected:
    OfflineAnswersTest()
    {
        util::createStaticThreadPool();
        std::vector<DictdEntry> entries;
        for (const auto& word : headwords) entries.push_back({word, word + "\n" + word + " (in English)\n"});
        install(entries, {"demo", "dan-eng", "Dansk–engelsk", "Test", "da", "en"});
        // A second dictionary with some of the same words, as the demo has.
        install({entries.begin(), entries.begin() + 4}, {"basis", "dan-eng-basis", "Grundord", "Test", "da", "en"});
        testing::runLazy(offline.loadDictionaries(), *platform);
        answers = std::make_unique<OfflineAnswers>(offline, *platform);
    }
    ~OfflineAnswersTest() override
    {
        answers.reset();
        util::destroyStaticThreadPool();
    }

    void install(const std::vector<DictdEntry>& entries, const DictdSource& source)
    {
        const auto file = platform->dataDirectory() / "offline" / "dictionaries" / source.dictId / "1.dat";
        std::filesystem::create_directories(file.parent_path());
        writeDictionary(DictdConverter::describe(entries, source), file);
    }

    ServiceReply ask(ServiceReply (OfflineAnswers::*answer)(const ServiceRequest&), ServiceRequest request)
    {
        auto reply = std::async(std::launch::async, [&] { return (answers.get()->*answer)(request); });
        EXPECT_TRUE(platform->pumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reply.get();
    }
    json rpc(ServiceReply (OfflineAnswers::*answer)(const ServiceRequest&), json params)
    {
        ServiceRequest request;
        request.params = std::move(params);
        return json::parse(ask(answer, request).body).at("result");
    }
    std::string completions(const std::string& prefix, const json& methodIds = {"dan-eng"})
    {
        std::string words;
        for (const auto& completion : rpc(&OfflineAnswers::wordSuggestions, {prefix, methodIds, json::object()})) {
            words += (words.empty() ? "" : ",") + completion.at("word").get<std::string>();
        }
        return words;
    }

    testing::ScopedFakePlatform platform;
    app::TerminationFlag flag;
    app::offline::Offline offline{flag};
    std::unique_ptr<OfflineAnswers> answers;
};

TEST_F(OfflineAnswersTest, CompletionsComeShortAndCommonFirstWithTheWordBeforeItsLongerNeighbours)
{
    const std::vector<std::pair<std::string, std::string>> table = {
        // Three letters before four; "hus" begins the most other words, then "hul" and "hun".
        {"hu", "hus,hul,hun,hud,hule,hund,huse,huske,husdyr,husmor"},
        {"hus", "hus,huse,huske,husdyr,husmor"},
        {"bo", "bo,bog,bod,bold,bogen,bogstav"},
        // Case, and "aa" for "å", as Danish collation has them.
        {"Hu", "hus,hul,hun,hud,hule,hund,huse,huske,husdyr,husmor"},
        {"Æble", "æble,æblemost"},
        {"Ål", "ål,Aalborg,ålekvabbe"},
        {"aa", "ål,Aalborg,ålekvabbe"},
        {"aal", "ål,Aalborg,ålekvabbe"},
        {"x", ""},
    };
    for (const auto& [prefix, expected] : table) {
        EXPECT_EQ(completions(prefix), expected) << prefix;
    }
    // A word of both dictionaries is completed once.
    EXPECT_EQ(completions("hus", {"dan-eng", "dan-eng-basis"}), "hus,huse,huske,husdyr,husmor");
}

TEST_F(OfflineAnswersTest, SearchFindsWhatCompletionOffersAndTheArticleFollows)
{
    for (const auto* query : {"Hus", "HUS", "aal", "Ål", "aalborg", "Ålborg"}) {
        const auto result = rpc(&OfflineAnswers::search, {query, {"dan-eng", "other"}, json::object()});
        EXPECT_EQ(result.at("exact").size(), 1u) << query;
    }
    const auto result = rpc(&OfflineAnswers::search, {"aal", {"dan-eng"}, json::object()});
    ServiceRequest article;
    article.query = {{"word", "aal"}, {"methodId", "dan-eng"}, {"resultMetadata", result.at("resultMetadata")}};
    const auto reply = ask(&OfflineAnswers::article, article);
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("ål (in English)"), std::string::npos) << reply.body;

    article.query["methodId"] = "other";
    EXPECT_EQ(ask(&OfflineAnswers::article, article).status, 404);
}

TEST_F(OfflineAnswersTest, SpellingSuggestionsAreTheNearestWords)
{
    const auto suggestionsFor = [&](const std::string& word) {
        const auto searched = rpc(&OfflineAnswers::search, {word, {"dan-eng"}, json::object()});
        EXPECT_TRUE(searched.at("exact").empty());
        return rpc(&OfflineAnswers::suggestions, {{"dan-eng"}, searched.at("resultMetadata")});
    };
    const auto hsu = suggestionsFor("hsu");
    ASSERT_EQ(hsu.size(), 1u);
    EXPECT_NE(std::find(hsu[0]["words"].begin(), hsu[0]["words"].end(), "hus"), hsu[0]["words"].end()) << hsu;
    const auto bgo = suggestionsFor("bgo");
    ASSERT_EQ(bgo.size(), 1u);
    EXPECT_NE(std::find(bgo[0]["words"].begin(), bgo[0]["words"].end(), "bog"), bgo[0]["words"].end()) << bgo;
}

} // namespace
} // namespace vx7::tools

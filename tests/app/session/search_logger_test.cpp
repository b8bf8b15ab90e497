/*
 * Tests the search log: formatIsoTime writes UTC times with seven fraction digits, and
 * SearchLogger records each search's word, method ids and time. Entries are kept newest last and
 * capped at 1000. By the time a logger is destroyed, its list is in a Base64, platform-protected
 * file readable only by the user. A new logger loads that file, and getLog, driven by the
 * fixture's `run`, returns the entries or null when there are none. Clearing removes the file. A
 * file that fails to load leaves the log empty, logs one error line and stays on disk untouched.
 */
#include "src/app/session/search_logger.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "src/util/base64.h"
#include "tests/app/session/session_fixture.h"

namespace {

using namespace std::chrono;
using vx7::app::session::SearchLogger;
using vx7::app::session::formatIsoTime;
using vx7::testing::readFileText;
using vx7::testing::writeFileText;
using nlohmann::json;

TEST(IsoTime, SevenDigitsOfFractionInUtc)
{
    // The last argument counts 100-nanosecond ticks, one per digit of the seven-digit fraction.
    auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ticks) {
        return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ticks * 100};
    };
    // 2500000 ticks are 0.25 s, written ".2500000".
    EXPECT_EQ(formatIsoTime(at(2025, 3, 2, 14, 3, 7, 2'500'000)), "2025-03-02T14:03:07.2500000+0000");
    EXPECT_EQ(formatIsoTime(at(1970, 1, 1, 0, 0, 0, 0)), "1970-01-01T00:00:00.0000000+0000");
    EXPECT_EQ(formatIsoTime(at(2024, 12, 31, 23, 59, 59, 9'999'999)), "2024-12-31T23:59:59.9999999+0000");
    // One tick plus 99 ns is 199 ns, which still prints as ".0000001", so the fraction is cut off
    // rather than rounded.
    EXPECT_EQ(formatIsoTime(at(2025, 3, 2, 14, 3, 7, 1) + nanoseconds{99}), "2025-03-02T14:03:07.0000001+0000");
}

// The logger on the real platform: "data.dat" in the data folder, protected for the user.
class SearchLoggerTest : public vx7::testing::SessionTest {
protected:
    std::filesystem::path file() const { return SearchLogger::filePath(); }
    // This builds file content in the protected form, so a test can plant a log for the logger to
    // load.
    static std::string protectedJson(const json& value) { return vx7::platform::protectString(value.dump()); }
    // An entry with a placeholder time "t"; loading accepts it as it stands.
    static json entry(std::string word) { return {{"isoTime", "t"}, {"methodIds", {"m"}}, {"word", std::move(word)}}; }
};

TEST_F(SearchLoggerTest, TheLogIsStoredProtectedAndLoadedAgain)
{
    {
        SearchLogger logger;
        logger.log("hus", {"a", "b"});
        logger.log("æble", {});
    }
    auto stored = readFileText(file());
    // Base64 text only: nothing of the JSON shows through.
    EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(stored.find('\n'), std::string::npos);
    EXPECT_FALSE(vx7::util::base64Decode(stored).empty());
    struct stat status {};
    ASSERT_EQ(::stat(file().c_str(), &status), 0);
    // The permission bits must be exactly 0600: read and write for the owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    SearchLogger loaded;
    auto log = run(loaded.getLog());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["word"], "hus");
    EXPECT_EQ(log[0]["methodIds"], json({"a", "b"}));
    EXPECT_EQ(log[1]["word"], "æble");
    EXPECT_THAT(log[0]["isoTime"].get<std::string>(), ::testing::MatchesRegex(R"(....-..-..T..:..:..\.[0-9]{7}\+0000)"));
    EXPECT_THAT(log[0].dump(), ::testing::StartsWith(R"({"isoTime":")"));
    EXPECT_TRUE(log.is_array());

    loaded.clear();
    // After a clear, getLog returns null rather than an empty array, and the file is gone.
    EXPECT_EQ(run(loaded.getLog()), json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(file()));
    // Only the first logger, before any file existed, had something to say.
    ASSERT_EQ(this->log.lines().size(), 1u);
    EXPECT_THAT(this->log.lines()[0], ::testing::StartsWith("error: Loading search log failed with error: "));
}

// A search whose text is not UTF-8 (the page may send any bytes) is kept with U+FFFD in place of
// each ill-formed part, so that it and the others are saved; NUL is JSON's to escape.
TEST_F(SearchLoggerTest, SearchesThatAreNotUtf8AreKeptReplacedBesideTheOthersAcrossARestart)
{
    // This is U+FFFD encoded as UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // Each ill-formed byte gets its own U+FFFD. "\xff\xfe" becomes two, an encoded surrogate
    // becomes three, and an encoded surrogate pair becomes six. Method ids are repaired the same
    // way. NUL is kept in both words and ids.
    const struct {
        std::string word;
        std::vector<std::string> methodIds;
        std::string storedWord;
        std::vector<std::string> storedIds;
    } searches[] = {
        {"kat", {"m1"}, "kat", {"m1"}},
        {"hund", {"m1", "m2"}, "hund", {"m1", "m2"}},
        {"\xff\xfekat", {"m1"}, r + r + "kat", {"m1"}},
        {"\xed\xa0\x80hus", {}, r + r + r + "hus", {}},
        {"\xed\xa0\xbd\xed\xb8\x80", {"m1"}, r + r + r + r + r + r, {"m1"}},
        {std::string("a\0b", 3), {std::string("m\0", 2)}, std::string("a\0b", 3), {std::string("m\0", 2)}},
        {"\xc3\xa6" "ble", {"m\xff", "m2"}, "\xc3\xa6" "ble", {"m" + r, "m2"}},
        {"bil", {"m2"}, "bil", {"m2"}},
    };
    {
        SearchLogger logger;
        for (const auto& search : searches) {
            logger.log(search.word, search.methodIds);
        }
    }
    SearchLogger loaded;
    auto log = run(loaded.getLog());
    // No search is dropped: the repaired ones are stored beside the well-formed ones.
    ASSERT_EQ(log.size(), std::size(searches));
    for (std::size_t i = 0; i < std::size(searches); ++i) {
        EXPECT_EQ(log[i]["word"], searches[i].storedWord) << i;
        EXPECT_EQ(log[i]["methodIds"], json(searches[i].storedIds)) << i;
    }
    // Only the first logger, before any file existed, had something to say.
    ASSERT_EQ(this->log.lines().size(), 1u);
    EXPECT_THAT(this->log.lines()[0], ::testing::StartsWith("error: Loading search log failed with error: "));
}

TEST_F(SearchLoggerTest, OldestEntriesGoOnceTheLogIsFull)
{
    SearchLogger logger;
    // 1001 searches, "0" to "1000", overflow the cap by one, so "0" is the entry that goes.
    for (int i = 0; i <= 1000; ++i) {
        logger.log(std::to_string(i), {});
    }
    auto log = run(logger.getLog());
    ASSERT_EQ(log.size(), 1000u);
    EXPECT_EQ(log.front()["word"], "1");
    EXPECT_EQ(log.back()["word"], "1000");
}

TEST_F(SearchLoggerTest, ALongerStoredLogIsKeptWholeUntilTheNextSearch)
{
    json stored = json::array();
    for (int i = 0; i < 1005; ++i) {
        stored.push_back(entry(std::to_string(i)));
    }
    // An entry with only a word loads with the epoch as its time, without a fraction, and empty
    // method ids.
    stored.push_back(json{{"word", "lenient"}});
    writeFileText(file(), protectedJson(stored));

    SearchLogger logger;
    auto log = run(logger.getLog());
    // A stored log longer than the cap is kept whole on loading: 1005 entries plus this one.
    ASSERT_EQ(log.size(), 1006u);
    EXPECT_EQ(log.back(), json({{"isoTime", "1970-01-01T00:00:00+0000"}, {"methodIds", json::array()}, {"word", "lenient"}}));
    logger.log("next", {});
    log = run(logger.getLog());
    // The next search trims the list to the newest 1000, ending with "next".
    ASSERT_EQ(log.size(), 1000u);
    EXPECT_EQ(log.back()["word"], "next");
}

TEST_F(SearchLoggerTest, ADamagedFileLeavesTheLogEmptyAndIsKept)
{
    // Each case fails at a different stage: decoding, unprotecting, parsing, top-level type,
    // member type.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not Base64", "%%%not base64%%%"},
        {"not protected for this user", vx7::util::base64Encode(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})},
        {"not JSON", vx7::platform::protectString("[{\"word\":")},
        {"not an array", protectedJson(json{{"word", "x"}})},
        {"wrong member type", protectedJson(json::array({json{{"word", 5}}}))},
    };
    for (const auto& [name, content] : cases) {
        writeFileText(file(), content);
        vx7::testing::LogCapture capture;
        {
            SearchLogger logger;
            EXPECT_EQ(run(logger.getLog()), json(nullptr)) << name;
        }
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_THAT(lines[0], ::testing::StartsWith("error: Loading search log failed with error: ")) << name;
        // A file that failed to load is left byte for byte as it was.
        EXPECT_EQ(readFileText(file()), content) << name;
    }
}

TEST_F(SearchLoggerTest, AnEmptyLogWritesNothingAndClearingWithoutAFileIsQuiet)
{
    writeFileText(file(), protectedJson(json::array({entry("kept")})));
    {
        SearchLogger logger;
        logger.clear();
        // The second clear finds no file and must log nothing.
        logger.clear();
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
    writeFileText(file(), "left alone");
    {
        vx7::testing::LogCapture capture;
        SearchLogger logger;
        // "left alone" fails to load and logs one line. With nothing logged afterwards, the logger
        // writes no file over it.
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    EXPECT_EQ(readFileText(file()), "left alone");
    // The fixture's capture saw no line: loading the planted entry and both clears were quiet, and
    // the failed load was logged into the inner capture.
    EXPECT_TRUE(log.lines().empty());
}

} // namespace

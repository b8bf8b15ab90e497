/*
 * Tests the logging setup by calling initializeLogging on a file path and reading the file back to
 * check the line layout, the escaping of outside text, withholding inside HiddenFromLog scopes,
 * file permissions, rotation and the reporting of failure. The fixture saves spdlog's default
 * logger; on teardown it restores that logger, drops the one registered as "Global" and resets the
 * pattern, so no test sees another's logger. ScopedTimer is checked through LogCapture instead of
 * a file.
 */
#include "src/util/logging.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "src/util/hidden_from_log.h"
#include "src/util/scoped_timer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_scanner.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path)
{
    // Binary mode keeps each "\r\n" as written, which the tests split and match on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Logging : public ::testing::Test {
protected:
    Logging() : previous(spdlog::default_logger()) {}
    ~Logging() override
    {
        spdlog::set_default_logger(previous);
        spdlog::drop("Global");
        spdlog::set_pattern("%+");
    }
    vx7::testing::TempDir dir;
    // The "logs" folder exists only once a test or initializeLogging creates it; the permission
    // test removes it first and still expects the file.
    fs::path file = dir.path() / "logs" / "vx7.log";
    std::shared_ptr<spdlog::logger> previous;
};

TEST_F(Logging, AppendsWithTheLinePatternAndFlushesAtInfo)
{
    fs::create_directories(file.parent_path());
    // 98 characters plus "\r\n" make exactly 100 bytes, so the first 100 bytes of the file must be
    // the old content, showing the log is appended to, not truncated.
    std::string earlier(98, 'e');
    std::ofstream(file, std::ios::binary) << earlier << "\r\n";

    vx7::util::initializeLogging(file);
    // Debug lies below the logger's level and is expected to be missing; the warning must already
    // be on disk when the file is read.
    SPDLOG_DEBUG("dropped");
    SPDLOG_WARN("value {}", 7);

    auto content = slurp(file); // no explicit flush: info and above are flushed at once
    ASSERT_EQ(content.substr(0, 100), earlier + "\r\n");
    std::string rest = content.substr(100);
    auto isSourceCharacter = [](char c) { return vx7::testing::isWordCharacter(c) || c == '.'; };
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < rest.size();) {
        std::string tail = rest.substr(at);
        vx7::testing::TextScanner line(tail);
        std::string_view level, source;
        // Each line must start with a bracketed timestamp of fixed shape, the level, and the
        // source file with its line number, followed by "] " and the message.
        ASSERT_TRUE(line.takeShape("[####-##-## ##:##:##] [") && line.takeWhile(vx7::testing::isWordCharacter, &level)
                    && line.take("] [") && line.takeWhile(isSourceCharacter, &source) && line.take(":")
                    && line.takeWhile(vx7::testing::isDigit) && line.take("] "))
            << tail;
        auto head = line.taken();
        // The message runs to the next "\r\n"; the start-up line's message is a lone "\n", which
        // stays in the collected text.
        auto end = tail.find("\r\n", head + (tail[head] == '\n' ? 1 : 0));
        ASSERT_NE(end, std::string::npos);
        lines.push_back(std::string(level) + "|" + std::string(source) + "|" + tail.substr(head, end - head));
        // Moves past the message and its "\r\n" to the next line.
        at += end + 2;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"info|logging.cpp|\n", "info|logging.cpp|vx7 started",
                                               "warning|logging_test.cpp|value 7"}));
}

TEST_F(Logging, AValueFromOutsideStaysOnItsLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\n[2025-01-01 00:00:00] [info] [x.cpp:1] Update installed",
         "a\\r\\n[2025-01-01 00:00:00] [info] [x.cpp:1] Update installed"},
        {std::string("nul\0tab\tesc\x1b[31mdel\x7f", 20), "nul\\x00tab\\tesc\\x1b[31mdel\\x7f"},
        {"nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9", "nel\\u0085ls\\u2028ps\\u2029"},
        {"\xc3\xa6\xc2\xa0\xe2\x80\xa7 \xf0\x9f\x98\x80", "\xc3\xa6\xc2\xa0\xe2\x80\xa7 \xf0\x9f\x98\x80"},
        // Bytes that are not UTF-8: Latin-1, a lone continuation, an overlong form, a surrogate,
        // beyond U+10FFFF, a sequence cut short, one cut by a control character.
        {"Bl\xe5" "b\xe6r \xff\x80", "Bl\\xE5b\\xE6r \\xFF\\x80"},
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
        {"\xe2\x82 \xe2\n\xac", "\\xE2\\x82 \\xE2\\n\\xAC"},
        // Already escaped: as it stands.
        {"\\xE5 \\x1b", "\\xE5 \\x1b"},
    };
    vx7::util::initializeLogging(file);
    for (const auto& [value, escaped] : cases) {
        EXPECT_EQ(vx7::util::escapeControlCharacters(value), escaped);
        SPDLOG_INFO("value {}", value);
    }
    // The start-up's empty line, "vx7 started", and one line per value.
    auto content = slurp(file);
    std::vector<std::string> lines;
    // Escaped values add no line breaks of their own, so splitting on "\r\n" must give exactly two
    // start-up lines plus one per case.
    for (std::size_t at = 0, end; (end = content.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(content.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), std::size(cases) + 2) << content;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(lines[i + 2].ends_with("] value " + cases[i].second)) << lines[i + 2];
    }
}

// While a log-in or reset runs, every text from outside is withheld whole, whatever it holds,
// on any thread, until the last one ends; the program's own words are never looked at. Before
// and after, a text from outside is written escaped.
TEST_F(Logging, TextsFromOutsideAreWithheldWholeWhileALogInRuns)
{
    vx7::util::initializeLogging(file);
    auto outside = [](std::string_view text) { return vx7::util::loggableOutsideText(text); };
    // With no HiddenFromLog alive, outside text is only escaped: the Latin-1 bytes and the newline
    // are written as \xE5, \xE6 and \n.
    SPDLOG_INFO("before: {}", outside("Unknown user Bl\xe5" "b\xe6r\n"));
    {
        vx7::util::HiddenFromLog loggingIn;
        // "Jane" is the program's own argument and is written as is; only the text passed through
        // loggableOutsideText becomes ****.
        SPDLOG_INFO("user {}; service: {}", "Jane", outside("Wrong user name or password"));
        {
            vx7::util::HiddenFromLog resetting;
            SPDLOG_INFO("as JSON: {}", outside(R"({"message":"x"})"));
        }
        // The nested scope has ended but the outer one is still alive, so the empty text is
        // withheld too.
        SPDLOG_INFO("empty: {}", outside(""));
        // The other thread's text is withheld as well, so the hidden state is not tied to the
        // thread that made HiddenFromLog.
        std::thread([&] { SPDLOG_WARN("another thread: {}", outside("JANE")); }).join();
    }
    // Once the last scope has ended, plain outside text is written unchanged.
    SPDLOG_INFO("after: {}", outside("Unknown user Jane"));
    auto content = slurp(file);
    for (const auto& line : {"] before: Unknown user Bl\\xE5b\\xE6r\\n\r\n", "] user Jane; service: ****\r\n",
                             "] as JSON: ****\r\n", "] empty: ****\r\n", "] another thread: ****\r\n",
                             "] after: Unknown user Jane\r\n"}) {
        EXPECT_NE(content.find(line), std::string::npos) << line << content;
    }
}

TEST_F(Logging, OnlyTheUserMayReadTheLogEvenOneMadeWithAWiderMode)
{
    // A new file and an existing one left at 0644 must both end up readable only by the user.
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        fs::remove_all(file.parent_path());
        if (existing) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "old\r\n";
            fs::permissions(file, fs::perms(0644));
        }
        vx7::util::initializeLogging(file);
        // Drops "Global" before the next round removes the folder and initializes again.
        spdlog::drop("Global");
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
        EXPECT_NE(slurp(file).find("vx7 started"), std::string::npos);
    }
}

TEST_F(Logging, RotatesIntoThreeNumberedFiles)
{
    vx7::util::initializeLogging(file);
    // A round is 530 lines of over 1000 bytes each, more than the 524288-byte limit checked below,
    // so every round rotates at least once.
    std::string message(1000, 'm');
    // Each round fills more than one file; after five rounds only three old files remain.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 530; ++i) {
            SPDLOG_INFO("{} {}", round, message);
        }
    }
    // Flushes before reading so the current file's contents are complete.
    spdlog::default_logger()->flush();
    auto dirPath = file.parent_path();
    EXPECT_TRUE(fs::exists(dirPath / "vx7.1.log"));
    EXPECT_TRUE(fs::exists(dirPath / "vx7.2.log"));
    EXPECT_TRUE(fs::exists(dirPath / "vx7.3.log"));
    EXPECT_FALSE(fs::exists(dirPath / "vx7.4.log"));
    for (auto name : {"vx7.log", "vx7.1.log", "vx7.2.log", "vx7.3.log"}) {
        EXPECT_LE(fs::file_size(dirPath / name), 524288u) << name;
        EXPECT_EQ(fs::status(dirPath / name).permissions() & fs::perms::all, fs::perms(0600)) << name;
    }
    // The newest rotated file holds older messages than the current one.
    EXPECT_NE(slurp(dirPath / "vx7.log").find("] 4 m"), std::string::npos);
    // vx7.3.log is the oldest of the kept files and must hold no line from the last round.
    EXPECT_EQ(slurp(dirPath / "vx7.3.log").find("] 4 m"), std::string::npos);
}

TEST_F(Logging, FailureIsReportedOnStandardErrorAndTheProgramGoesOn)
{
    fs::create_directories(dir.path() / "blocked");
    // A plain file named "logs" stands where the log folder must go, so creating the folder fails.
    std::ofstream(dir.path() / "blocked" / "logs"); // a file where the folder should be
    ::testing::internal::CaptureStderr();
    vx7::util::initializeLogging(dir.path() / "blocked" / "logs" / "vx7.log");
    auto err = ::testing::internal::GetCapturedStderr();
    // The failure must be written to standard error with this prefix instead of being thrown; the
    // test going on shows the program does too.
    EXPECT_EQ(err.rfind("failed to initialize logging: ", 0), 0u) << err;
    // The captured message is expected not to end in a newline.
    EXPECT_EQ(err.back() == '\n', false);
}

TEST(ScopedTimer, LogsItsLabelAndWholeMilliseconds)
{
    vx7::testing::LogCapture log;
    {
        vx7::util::ScopedTimer timer("load");
    }
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    vx7::testing::TextScanner line(lines[0]);
    // Whole milliseconds: only digits between the label and " ms", with nothing after.
    EXPECT_TRUE(line.take("info: load ") && line.takeWhile(vx7::testing::isDigit) && line.take(" ms") && line.atEnd())
        << lines[0];
}

} // namespace

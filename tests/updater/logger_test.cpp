/*
 * Tests the file and console loggers: the file logger appends to a fixed log path under the
 * redirected winapi root, drops lines it cannot write, keeps the file readable by its owner only,
 * and formats UTC lines with seven decimal places. Both loggers escape control characters so that
 * a message always stays on one line. The first test scans the raw file for well-formed lines, so
 * that stray bytes cannot hide or fake them.
 */
#include "updater/logger.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/text_scanner.h"
#include "winapi/testing/environment.h"

namespace {

namespace fs = std::filesystem;

TEST(FileLogger, AppendsLinesToTheLogFileAndNeverThrows)
{
    vx7::testing::TempDir temp;
    winapi::testing::ScopedWinapiRoot root(temp.path());
    // The log folder as it appears under the redirected root given to ScopedWinapiRoot.
    auto logs = temp.path() / "machine" / "ProgramData" / "Valmerik.com" / "vx7" / "logs";
    {
        // A file where the folder belongs: the line is dropped, the caller goes on.
        vx7::updater::FileLogger logger;
        fs::create_directories(logs.parent_path());
        // A regular file with the folder's name makes it impossible to create the folder.
        std::ofstream(logs) << "in the way";
        EXPECT_NO_THROW(logger.log(2, "lost"));
        // With the blocker gone, the same logger writes its next line, so one failed write does
        // not disable it.
        fs::remove(logs);
        logger.log(0, "first");
        logger.log(7, "second");
    }
    // A second logger, made after the first is destroyed, appends to the file rather than
    // replacing it.
    vx7::updater::FileLogger again;
    again.log(1, "third");

    std::ifstream in(logs / "updater.log", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Every line found anywhere in the text.
    auto isLevel = [](char c) { return c == 'I' || c == 'W' || c == 'E' || c == 'U'; };
    auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::vector<std::string> found;
    // At each offset the scanner tries to match one whole line; on a mismatch it moves on by one
    // byte, so bytes outside well-formed lines are skipped.
    for (std::size_t at = 0; at < text.size();) {
        vx7::testing::TextScanner line(std::string_view(text).substr(at));
        std::string_view level, message;
        // The level must be exactly one letter and the message only lowercase letters, ending in
        // CRLF.
        if (line.takeShape("####-##-## ##:##:##.####### ") && line.takeWhile(isLevel, &level, 1, 1) && line.take(" ")
            && line.takeWhile(isLower, &message) && line.take("\r\n")) {
            found.push_back(std::string(level) + " " + std::string(message));
            at += line.taken();
        } else {
            ++at;
        }
    }
    // Levels 0, 7 and 1 give I, U and W; the line logged at level 2 while the folder was blocked
    // never reached the file.
    EXPECT_EQ(found, (std::vector<std::string>{"I first", "U second", "W third"}));
    // Each line is a 27-character timestamp, a blank, the letter, a blank, the message and CRLF:
    // 37 bytes for "first" and "third", 38 for "second", so 112 = 3 × 37 + 1 bytes in total and
    // nothing else.
    EXPECT_EQ(text.size(), 3 * std::string("2025-09-26 10:57:03.1234567 I first\r\n").size() + 1);
}

TEST(FileLogger, OnlyTheOwnerMayReadTheLogEvenOneMadeWithAWiderMode)
{
    vx7::testing::TempDir temp;
    winapi::testing::ScopedWinapiRoot root(temp.path());
    auto file = temp.path() / "machine" / "ProgramData" / "Valmerik.com" / "vx7" / "logs" / "updater.log";
    vx7::updater::FileLogger().log(0, "new");
    // Masking with perms::all compares only the permission bits; 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
    // The file is widened to 0644, and the next logger must narrow it back.
    fs::permissions(file, fs::perms(0644));
    vx7::updater::FileLogger().log(0, "again");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
}

TEST(FileLogger, FormatsLinesWithSevenDecimalsInUtc)
{
    using namespace std::chrono;
    // 123456789 ns printed with seven decimals gives .1234567: the digits are cut off, not
    // rounded, which would give .1234568.
    auto time = sys_days(year(2025) / 9 / 26) + hours(10) + minutes(57) + seconds(3) + nanoseconds(123456789);
    EXPECT_EQ(vx7::updater::FileLogger::formatLine(time_point_cast<system_clock::duration>(time), 0, "Update installed"),
              "2025-09-26 10:57:03.1234567 I Update installed\r\n");
    // The epoch prints as all zeros, and level 7 gives the letter U.
    EXPECT_EQ(vx7::updater::FileLogger::formatLine(system_clock::time_point(), 7, "x"),
              "1970-01-01 00:00:00.0000000 U x\r\n");
    // The current time varies, so only the level letter and the message are checked.
    EXPECT_TRUE(vx7::updater::FileLogger::formatLine(system_clock::now(), 1, "w").find(" W w\r\n") != std::string::npos);
}

TEST(Loggers, WriteEachMessageOnOneLineWithItsControlCharactersEscaped)
{
    const struct {
        std::string message;
        std::string written;
    } cases[] = {
        {"Downloading https://x/a\n2025-09-26 10:57:03.1234567 I Update installed",
         "Downloading https://x/a\\n2025-09-26 10:57:03.1234567 I Update installed"},
        {"a\rb\tc\x1b[31md\x7f", "a\\rb\\tc\\x1b[31md\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"next line\xc2\x85, \xc3\xa6" "ble, \xe2\x80\xa8 and \xe2\x80\x94",
         "next line\\u0085, \xc3\xa6" "ble, \\u2028 and \xe2\x80\x94"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // A newline becomes \n, so a message cannot start a line that looks like a real log entry;
        // other bytes below 0x20 and 0x7f become \xNN, and the 7-byte string keeps its NUL.
        EXPECT_EQ(vx7::updater::FileLogger::formatLine(std::chrono::system_clock::time_point(), 0, c.message),
                  "1970-01-01 00:00:00.0000000 I " + c.written + "\r\n");
        ::testing::internal::CaptureStdout();
        // The console logger applies the same escaping but writes the bare message with LF only,
        // without timestamp or level.
        vx7::updater::ConsoleLogger().log(0, c.message);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.written + "\n");
    }
}

} // namespace

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tumbleguard/minidump_reader.h"
#include "tumbleguard/reporter.h"
#include "src/util/unicode.h"
#include "winapi/testing/dialogs.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/message_boxes.h"

namespace {

namespace fs = std::filesystem;
using namespace winapi::testing;

class ReporterTest : public ::testing::Test {
protected:
    std::set<fs::path> dumps() const
    {
        std::set<fs::path> found;
        if (fs::exists(folder.path() / "root" / "temp")) {
            for (const auto& entry : fs::directory_iterator(folder.path() / "root" / "temp")) {
                found.insert(entry.path());
            }
        }
        return found;
    }

    vx7::testing::TempDir folder;
    ScopedWinapiRoot root{folder.path() / "root"};
};

TEST_F(ReporterTest, TooFewArgumentsShowTheUsage)
{
    for (const char16_t* line : {u"", u"12 34"}) {
        ScopedMessageBoxes boxes;
        EXPECT_EQ(vx7::tumbleguard::runReporter(line), 1);
        auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, u"Usage: tumbleguard.exe PROCESS-ID THREAD-ID EXCEPTION-POINTERS-ADDRESS");
        EXPECT_EQ(shown[0].caption, u"Tavimoro 5");
        EXPECT_EQ(shown[0].type, MB_ICONINFORMATION);
    }
    EXPECT_TRUE(dumps().empty());
}

TEST_F(ReporterTest, DumpThatCannotBeWrittenShowsWhyAndLeavesTheEmptyFile)
{
    std::u16string shown;
    ScopedDialogDriver driver([&](HWND dialog) {
        shown = itemText(dialog, 102);
        pressButton(dialog, IDOK);
    });
    // No process has that id.
    EXPECT_EQ(vx7::tumbleguard::runReporter(u"4194305 1 0x1000"), 1);
    EXPECT_NE(shown.find(u"grundet fejlen:\r\nThe parameter is incorrect.\r\n"), std::u16string::npos);
    auto files = dumps();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::file_size(*files.begin()), 0u);
}

TEST_F(ReporterTest, AddressInDecimalOrHexadecimalGivesItsOwnDumpAndEndsTheProcess)
{
    ScopedDialogDriver decline([](HWND dialog) { pressButton(dialog, IDNO); });
    for (const char* format : {"%d %d %llu", "%d %d 0x%llx"}) {
        vx7::testing::ChildProcess waiting(CRASHING_PROGRAM, {"wait"}, winapi::testing::winapiEnvironment());
        int threadId = 0;
        unsigned long long pointers = 0;
        while (auto line = waiting.readLine()) {
            std::sscanf(line->c_str(), "thread %d", &threadId);
            if (std::sscanf(line->c_str(), "pointers %llu", &pointers) == 1) {
                break;
            }
        }
        char commandLine[128];
        std::snprintf(commandLine, sizeof commandLine, format, waiting.pid(), threadId, pointers);
        auto before = dumps();
        EXPECT_EQ(vx7::tumbleguard::runReporter(vx7::util::toUtf16(commandLine).c_str()), 0);
        auto status = waiting.wait();
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << commandLine;
        EXPECT_EQ(WTERMSIG(*status), SIGKILL);

        auto after = dumps();
        ASSERT_EQ(after.size(), before.size() + 1) << commandLine;
        for (const auto& file : after) {
            if (!before.contains(file)) {
                auto dump = vx7::testing::readMinidump(file);
                ASSERT_TRUE(dump.exception);
                EXPECT_EQ(dump.exception->threadId, static_cast<uint32_t>(threadId));
                EXPECT_EQ(dump.exception->code, static_cast<uint32_t>(SIGTRAP));
            }
        }
    }
}

} // namespace

// The real vx7.exe started twice on a virtual X display, where the browser shows the page in a
// window of its own and the session's first page events come while the page still loads: neither
// start logs an error beyond the files that the program has not written yet.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"

namespace vx7::testing {
namespace {

using namespace std::chrono_literals;

// The error lines of each start in the log, one list per start.
std::vector<std::vector<std::string>> errorLinesByStart(const std::filesystem::path& log)
{
    std::vector<std::vector<std::string>> starts;
    for (const auto& line : readLines(log)) {
        if (line.find("] vx7 started") != std::string::npos) {
            starts.emplace_back();
        } else if (!starts.empty() && line.find("] [error] [") != std::string::npos) {
            starts.back().push_back(line);
        }
    }
    return starts;
}

bool contains(const std::string& line, const std::string& text)
{
    return line.find(text) != std::string::npos;
}

TEST(LaterStartE2E, NeitherStartLogsAnErrorBeyondTheFilesNotWrittenYet)
{
    if (auto missing = XSession::missingPrograms()) {
        GTEST_SKIP() << *missing;
    }
    XSession session;
    TempDir root("vx7-e2e-later-start");
    FakeService service;
    const auto profile = root.path() / "user/data/Valmerik.com/vx7/webview2";
    for (int start = 0; start < 2; ++start) {
        std::filesystem::remove(profile / "DevToolsActivePort");
        auto environment = session.environment();
        environment["VX7_WINAPI_ROOT"] = root.path().string();
        environment["VX7_WINAPI_HOST_MAP"] = "https://www.valmerik.com=" + service.origin();
        ChildProcess program(VX7_E2E_X11_PROGRAM, {}, environment);
        {
            PageDriver page(profile, "http://vx7app");
            ASSERT_TRUE(page.waitFor("document.title.startsWith('Tavimoro 5 – ')", 60s)) << "start " << start;
            ASSERT_TRUE(page.waitFor("fetch('/state').then(r => r.json()).then(b => b.result.isOnline)"));
        }
        program.kill(SIGTERM);
        ASSERT_TRUE(program.wait(30s)) << "start " << start;
    }

    const auto starts = errorLinesByStart(root.path() / "user/data/Valmerik.com/vx7/logs/vx7.log");
    ASSERT_EQ(starts.size(), 2u);
    // The first start lacks the tag files, which every start writes, and the search log, which is
    // written once a search made offline is kept: their lines keep the error level.
    for (const auto& line : starts[0]) {
        EXPECT_TRUE(contains(line, "Error loading dictionary tags: ") || contains(line, "Error loading method tags: ")
                    || (contains(line, "Loading search log failed with error: ") && contains(line, "data.dat")))
            << line;
    }
    // A later start still lacks the search log until one is kept; the page events that came
    // while the page loaded were not refused.
    for (const auto& line : starts[1]) {
        EXPECT_TRUE(contains(line, "Loading search log failed with error: ") && contains(line, "data.dat")) << line;
    }
}

} // namespace
} // namespace vx7::testing

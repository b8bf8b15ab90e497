// The demo service as run.sh starts it, in a shell with job control as run.sh is: it answers the
// crash reporter whatever happened to its own process and to the shell's other programs, until
// the shell ends, and ends with the shell, killed too.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "src/util/unicode.h"
#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/demo_service/dictd_files.h"
#include "tumbleguard/dialog.h"
#include "winapi/testing/dialogs.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/host_mapping.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace winapi::testing;
using vx7::testing::ChildProcess;
using vx7::testing::TempDir;

// The dialog's text, which shows the outcome of the upload.
constexpr int messageId = 102;

// The part of run.sh around the service: the service is stopped and continued by hand (and the
// shell has seen it stopped), then a program the shell waits for crashes, as vx7 does under
// kill -SEGV; the shell then waits on, as run.sh waits for the crash reporter.
constexpr const char* starter = R"sh(set -euo pipefail
set -m
source "$1"
shift
start_demo_service "$@"
echo "service $service_pid $service_origin"
kill -STOP "$service_pid"
until [[ "$(jobs -l)" == *Stopped* ]]; do :; done
kill -CONT "$service_pid"
sh -c 'kill -SEGV $$' {service_in}>&- {service_out}<&- &
wait "$!" || true
echo crashed
wait "$service_pid"
)sh";

// Whether the process has ended (it may wait to be reaped).
bool hasEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const auto state = line.find(") ");
    return state == std::string::npos || line.substr(state + 2, 1) == "Z" || line.substr(state + 2, 1) == "X";
}

// Sends a dump through the crash reporter's dialog: Ja, then OK once the outcome shows; the text
// it showed.
std::u16string sendThroughTheDialog(const fs::path& dump)
{
    std::u16string outcome;
    ScopedDialogDriver driver([&](HWND dialog) {
        if (isItemVisible(dialog, IDYES)) {
            pressButton(dialog, IDYES);
        } else if (isItemVisible(dialog, IDOK) && outcome.empty()) {
            outcome = itemText(dialog, messageId);
            pressButton(dialog, IDOK);
        }
    });
    vx7::tumbleguard::Dialog(vx7::util::toUtf16(dump.string())).run();
    return outcome;
}

TEST(DemoServiceStart, TheServiceAnswersACrashAfterItWasStoppedAndEndsWithTheShell)
{
    TempDir folder("vx7-demo-service-start");
    ScopedWinapiRoot root(folder.path() / "root");
    vx7::testing::writeDictd(folder.path() / "freedict-dan-eng.index", folder.path() / "freedict-dan-eng.dict.dz",
                             {{"hus", "hus\nhouse\n"}, {"kat", "kat\ncat\n"}});
    ChildProcess shell("/bin/bash",
                       {"-c", starter, "starter", DEMO_SERVICE_SCRIPT, (folder.path() / "service.log").string(),
                        DEMO_SERVICE, "--dictd", folder.path().string(), "--work", (folder.path() / "work").string()});
    const auto started = shell.readLine(60s);
    ASSERT_TRUE(started && started->starts_with("service ")) << started.value_or("(nothing)");
    const auto origin = started->substr(started->find(' ', 8) + 1);
    const pid_t service = std::stoi(started->substr(8));
    ASSERT_TRUE(shell.waitForLine("crashed"));

    const fs::path dump = folder.path() / "root" / "temp" / "vx7A1B2.tmp";
    fs::create_directories(dump.parent_path());
    std::ofstream(dump, std::ios::binary) << "MDMP";
    ScopedHostMapping mapping("https://crash.valmerik.com", origin);
    EXPECT_NE(sendThroughTheDialog(dump).find(u"Server returned status code 405"), std::u16string::npos);
    EXPECT_FALSE(hasEnded(service));

    shell.kill(SIGKILL);
    EXPECT_TRUE(vx7::testing::pollUntil([&] { return hasEnded(service); }));
}

} // namespace

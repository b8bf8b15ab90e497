/*
 * Tests for StartupTask under a temporary root installed by ScopedWinapiRoot. Enabling writes a
 * desktop entry into the user autostart folder, disabling removes it, and the state is read back
 * from the user and system entries. The written entry copies display fields from the program's own
 * desktop entry when one exists. A user or system entry that turns autostart off, or a system
 * entry that turns it on, fixes the state so that neither enabling nor disabling changes it. A
 * scoped failure injection makes GetAsync raise a chosen error.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "winapi/locations.h"
#include "winapi/startup_task.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/failures.h"

namespace {

namespace fs = std::filesystem;
using winrt::Windows::ApplicationModel::StartupTask;
using winrt::Windows::ApplicationModel::StartupTaskState;

class StartupTaskTest : public ::testing::Test {
protected:
    vx7::testing::TempDir temp_;
    // Built after temp_ so the root gets the folder's path. It is torn down before the folder.
    winapi::testing::ScopedWinapiRoot root_{temp_.path()};

    // Each call fetches the task afresh, and GetResults is read at once without waiting.
    static StartupTask task() { return StartupTask::GetAsync(u"com.valmerik.vx7").GetResults(); }
    static fs::path userEntry() { return winapi::locations::userAutostartFolder() / "com.valmerik.vx7.desktop"; }
    static fs::path systemEntry() { return winapi::locations::systemAutostartFolder() / "com.valmerik.vx7.desktop"; }
    static void write(const fs::path& path, const std::string& text)
    {
        // The folders may not exist yet under a fresh root.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

TEST_F(StartupTaskTest, EnablingWritesAnEntryThatStartsThisProgramAndDisablingRemovesIt)
{
    EXPECT_EQ(task().State(), StartupTaskState::Disabled);
    EXPECT_EQ(task().RequestEnableAsync().GetResults(), StartupTaskState::Enabled);
    EXPECT_EQ(task().State(), StartupTaskState::Enabled);

    std::ifstream in(userEntry());
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // The entry names this test program, resolved through /proc/self/exe.
    auto program = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    // Exec quotes the path, while TryExec below does not.
    EXPECT_NE(text.find("\nExec=\"" + program + "\"\n"), std::string::npos) << text;
    // Skipped by the session once the program is gone.
    EXPECT_NE(text.find("\nTryExec=" + program + "\n"), std::string::npos) << text;

    task().Disable();
    EXPECT_FALSE(fs::exists(userEntry()));
    EXPECT_EQ(task().State(), StartupTaskState::Disabled);
}

TEST_F(StartupTaskTest, TheEntryShowsTheProgramAsItsOwnDesktopEntryDoes)
{
    // Without one, the task's id is all there is to show.
    task().RequestEnableAsync().GetResults();
    std::ifstream plain(userEntry());
    std::string text{std::istreambuf_iterator<char>(plain), {}};
    EXPECT_NE(text.find("\nName=com.valmerik.vx7\n"), std::string::npos) << text;
    // Without the program's own desktop entry, the written entry has no Icon line.
    EXPECT_EQ(text.find("Icon="), std::string::npos) << text;
    task().Disable();

    auto program = fs::read_symlink("/proc/self/exe");
    // The program's own entry is looked up under the user data applications folder, named after
    // the program's stem.
    write(winapi::locations::userDataHome() / "applications" / (program.stem().string() + ".desktop"),
          "[Desktop Entry]\nType=Application\nName=Tavimoro 5\nName[da]=Tavimoro 5\nComment=Ordbog\nIcon=vx7\n"
          "Exec=vx7 %u\nCategories=Office;\nStartupWMClass=WindowsFrontend\n[Desktop Action x]\nName=Other\n");
    task().RequestEnableAsync().GetResults();
    std::ifstream in(userEntry());
    text.assign(std::istreambuf_iterator<char>(in), {});
    // Type, both Name lines, Comment, Icon and StartupWMClass are kept in order. Exec with its %u,
    // Categories and the action section are dropped. TryExec, a quoted Exec of this program and
    // the autostart flag are added at the end.
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Tavimoro 5\nName[da]=Tavimoro 5\nComment=Ordbog\n"
                    "Icon=vx7\nStartupWMClass=WindowsFrontend\nTryExec="
                        + program.string() + "\nExec=\"" + program.string() + "\"\nX-GNOME-Autostart-enabled=true\n");
}

TEST_F(StartupTaskTest, EnablingDoesNotOverrideTheUserOrThePolicy)
{
    struct Case {
        std::string userEntry;   // empty: none
        std::string systemEntry; // empty: none
        StartupTaskState state;
    };
    const Case cases[]{
        {"[Desktop Entry]\nHidden=true\n", "", StartupTaskState::DisabledByUser},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", "", StartupTaskState::DisabledByUser},
        {"", "[Desktop Entry]\nExec=x\n", StartupTaskState::EnabledByPolicy},
        {"[Desktop Entry]\nExec=x\n", "[Desktop Entry]\nHidden=true\n", StartupTaskState::DisabledByPolicy},
    };
    for (const auto& c : cases) {
        // Each case starts with neither entry present.
        fs::remove(userEntry());
        fs::remove(systemEntry());
        if (!c.userEntry.empty()) {
            write(userEntry(), c.userEntry);
        }
        if (!c.systemEntry.empty()) {
            write(systemEntry(), c.systemEntry);
        }
        // The state must be the same before enabling, after enabling, and after disabling. A user
        // entry with Hidden or the autostart flag off gives DisabledByUser. A system entry alone
        // gives EnabledByPolicy. A hidden system entry outranks a user entry and gives
        // DisabledByPolicy.
        EXPECT_EQ(task().State(), c.state);
        EXPECT_EQ(task().RequestEnableAsync().GetResults(), c.state);
        task().Disable();
        EXPECT_EQ(task().State(), c.state);
    }
}

TEST_F(StartupTaskTest, InjectedFailuresRaiseTheWindowsRuntimeError)
{
    {
        // The injected code and message reach the caller unchanged through GetResults.
        winapi::testing::ScopedStartupTaskFailure failure(static_cast<HRESULT>(0x80073D54), u"No package identity");
        auto operation = StartupTask::GetAsync(u"com.valmerik.vx7");
        try {
            operation.GetResults();
            FAIL() << "no error";
        } catch (const winrt::hresult_error& error) {
            EXPECT_EQ(error.code(), static_cast<HRESULT>(0x80073D54));
            EXPECT_EQ(error.message(), u"No package identity");
        }
    }
    {
        winapi::testing::ScopedStartupTaskFailure failure(HRESULT_FROM_WIN32(ERROR_CANCELLED), u"");
        // With ERROR_CANCELLED the error is raised as the hresult_canceled type.
        EXPECT_THROW(StartupTask::GetAsync(u"com.valmerik.vx7").GetResults(), winrt::hresult_canceled);
    }
    // An id with a parent-folder step is refused as an invalid argument, with no failure injected.
    EXPECT_THROW(StartupTask::GetAsync(u"../escape").GetResults(), winrt::hresult_invalid_argument);
}

} // namespace

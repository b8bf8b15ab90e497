#include "updater/service.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/notify_socket.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/service_manager.h"

namespace {

using vx7::updater::Logger;
using vx7::updater::Service;

// A worker that reports its start and returns 0 once stopped.
struct WaitingWorker {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool started = false;
    Logger* logger = nullptr;

    Service::Worker worker()
    {
        return [this](Logger* given, std::stop_token stop) {
            std::unique_lock lock(mutex);
            started = true;
            logger = given;
            changed.notify_all();
            changed.wait(lock, stop, [] { return false; });
            return 0;
        };
    }

    bool waitForStart()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started; });
    }
};

class ServiceHost : public ::testing::Test {
protected:
    vx7::testing::TempDir temp_;
    winapi::testing::ScopedWinapiRoot root_{temp_.path()};
};

TEST_F(ServiceHost, ReportsItsStatesAndAnswersControls)
{
    winapi::testing::ServiceControlManager manager;
    WaitingWorker work;
    int exitCode = -1;
    std::thread host([&] { exitCode = Service::get().run(u"Vx7Updater", work.worker()); });
    ASSERT_TRUE(manager.waitForState(SERVICE_RUNNING));
    ASSERT_TRUE(work.waitForStart());
    EXPECT_NE(dynamic_cast<vx7::updater::FileLogger*>(work.logger), nullptr);

    EXPECT_EQ(manager.control(SERVICE_CONTROL_INTERROGATE), NO_ERROR);
    EXPECT_EQ(manager.control(SERVICE_CONTROL_PAUSE), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(manager.control(SERVICE_CONTROL_STOP), NO_ERROR);
    host.join();
    EXPECT_EQ(exitCode, 0);

    auto statuses = manager.statuses();
    std::vector<DWORD> states;
    for (const auto& status : statuses) {
        states.push_back(status.dwCurrentState);
        EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
        EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
        EXPECT_EQ(status.dwWin32ExitCode, 0u);
        EXPECT_EQ(status.dwServiceSpecificExitCode, 0u);
        EXPECT_EQ(status.dwCheckPoint, 0u);
        EXPECT_EQ(status.dwWaitHint, 1000u);
    }
    EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
}

TEST_F(ServiceHost, RunsInTheConsoleUntilCtrlC)
{
    WaitingWorker work;
    int exitCode = -1;
    std::thread host([&] { exitCode = Service::get().run(u"Vx7Updater", work.worker()); });
    ASSERT_TRUE(work.waitForStart());
    EXPECT_NE(dynamic_cast<vx7::updater::ConsoleLogger*>(work.logger), nullptr);
    EXPECT_FALSE(winapi::testing::raiseConsoleEvent(CTRL_BREAK_EVENT));
    EXPECT_TRUE(winapi::testing::raiseConsoleEvent(CTRL_C_EVENT));
    host.join();
    EXPECT_EQ(exitCode, 0);
    // A second Ctrl+C while stopping is still answered.
    EXPECT_TRUE(winapi::testing::raiseConsoleEvent(CTRL_C_EVENT));
}

// The program itself, with a manifest that offers nothing new.
class UpdaterProgram : public ::testing::Test {
protected:

    vx7::testing::ChildProcess::Environment environment() const
    {
        return {{"VX7_WINAPI_ROOT", temp_.path().string()},
                {"VX7_WINAPI_HOST_MAP", "https://www.valmerik.com=" + server_.origin()}};
    }

    std::filesystem::path logFile() const
    {
        return temp_.path() / "machine" / "ProgramData" / "Valmerik.com" / "vx7" / "logs" / "updater.log";
    }

    bool waitForCheck()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return checked_; });
    }

    vx7::testing::TempDir temp_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool checked_ = false;
    // Its handler is in place before its threads start.
    vx7::testing::LoopbackServer server_{[this](httplib::Server& server) {
        server.Get("/vx7/update.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"version":"1.0.0.0","url":"u","size":0,"checksum":""})", "application/json");
            std::lock_guard lock(mutex_);
            checked_ = true;
            changed_.notify_all();
        });
    }};
};

TEST_F(UpdaterProgram, RunsInTheConsoleAndEndsOnCtrlC)
{
    vx7::testing::ChildProcess program(VX7_UPDATER_EXE, {}, environment());
    EXPECT_EQ(program.readLine(), "No new update found");
    program.kill(SIGINT);
    auto status = program.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // Console mode writes no log file.
    EXPECT_FALSE(std::filesystem::exists(logFile()));
}

TEST_F(UpdaterProgram, UnderSystemdReportsReadyAndStopsOnSigterm)
{
    auto socketPath = temp_.path() / "notify";
    vx7::testing::NotifySocket notify(socketPath);

    auto environment = this->environment();
    environment["NOTIFY_SOCKET"] = socketPath.string();
    vx7::testing::ChildProcess program(VX7_UPDATER_EXE, {}, environment);
    EXPECT_EQ(notify.receive(), "READY=1");
    ASSERT_TRUE(waitForCheck());
    program.kill(SIGTERM);
    EXPECT_EQ(notify.receive(), "STOPPING=1");
    auto status = program.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::ifstream log(logFile(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(log), {}};
    // As a service it logs to the file (the stop may have cut the check short).
    EXPECT_TRUE(text.ends_with(" I No new update found\r\n")
                || text.ends_with(" E Exception while checking for updates: Operation cancelled by user\r\n"))
        << text;
}

} // namespace

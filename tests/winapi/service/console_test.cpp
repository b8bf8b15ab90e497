#include "winapi/service.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/deadline.h"
#include "tests/support/temp_dir.h"

#include "winapi/testing/service_manager.h"

namespace {

std::string calls;

BOOL first(DWORD event)
{
    calls += "first" + std::to_string(event) + " ";
    return TRUE;
}

BOOL second(DWORD event)
{
    calls += "second" + std::to_string(event) + " ";
    return event == CTRL_CLOSE_EVENT;
}

TEST(ConsoleControl, TheLastHandlerRegisteredIsAskedFirst)
{
    ASSERT_TRUE(SetConsoleCtrlHandler(first, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(second, TRUE));
    EXPECT_TRUE(winapi::testing::raiseConsoleEvent(CTRL_CLOSE_EVENT));
    EXPECT_TRUE(winapi::testing::raiseConsoleEvent(CTRL_C_EVENT));
    EXPECT_EQ(calls, "second2 second0 first0 ");

    // Ignored Ctrl+C reaches no handler.
    calls.clear();
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_TRUE(winapi::testing::raiseConsoleEvent(CTRL_C_EVENT));
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
    EXPECT_EQ(calls, "");

    ASSERT_TRUE(SetConsoleCtrlHandler(second, FALSE));
    ASSERT_TRUE(SetConsoleCtrlHandler(first, FALSE));
    EXPECT_FALSE(SetConsoleCtrlHandler(first, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(winapi::testing::raiseConsoleEvent(CTRL_BREAK_EVENT));
}

TEST(ServiceDispatcher, OutsideAServiceManagerTheProgramIsAConsoleProgram)
{
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"Vx7Updater"), [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_EQ(RegisterServiceCtrlHandlerExW(u"Vx7Updater", [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; },
                                            nullptr),
              nullptr);
}

// A service under systemd whose stop comes before it has registered its handler.
struct EarlyStop {
    pid_t dispatcher = 0;
    std::atomic<bool> stopped{false};
};
EarlyStop* earlyStop = nullptr;

// Whether a SIGTERM waits for the thread.
bool termPending(pid_t thread)
{
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigPnd:")) {
            return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
        }
    }
    return false;
}

void earlyStopMain(DWORD, LPWSTR*)
{
    ::syscall(SYS_tgkill, ::getpid(), earlyStop->dispatcher, SIGTERM);
    // The dispatcher has taken the signal before there is anyone to tell.
    EXPECT_TRUE(vx7::testing::pollUntil([] { return !termPending(earlyStop->dispatcher); }));
    auto handle = RegisterServiceCtrlHandlerExW(
        u"Vx7Updater",
        [](DWORD control, DWORD, LPVOID, LPVOID context) -> DWORD {
            if (control == SERVICE_CONTROL_STOP) {
                static_cast<EarlyStop*>(context)->stopped = true;
            }
            return NO_ERROR;
        },
        earlyStop);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(vx7::testing::pollUntil([] { return earlyStop->stopped.load(); }));
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED};
    SetServiceStatus(handle, &status);
}

TEST(ServiceDispatcher, UnderSystemdAStopThatCameBeforeTheHandlerIsDeliveredOnceItIsRegistered)
{
    vx7::testing::TempDir temp;
    ::setenv("NOTIFY_SOCKET", (temp.path() / "notify").c_str(), 1);
    EarlyStop state;
    state.dispatcher = static_cast<pid_t>(::syscall(SYS_gettid));
    earlyStop = &state;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"Vx7Updater"), earlyStopMain}, {nullptr, nullptr}};
    EXPECT_TRUE(StartServiceCtrlDispatcherW(table));
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(state.stopped);
}

} // namespace

#include "winapi/service.h"

#include <string>

#include <gtest/gtest.h>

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

} // namespace

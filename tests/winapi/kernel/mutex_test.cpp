#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/environment.h"
#include "windows.h"

namespace {

using vx7::testing::ChildProcess;

class MutexTest : public ::testing::Test {
protected:
    HANDLE open(const char16_t* name = u"vx7-test-mutex")
    {
        HANDLE handle = CreateMutexExW(nullptr, name, 0, MUTEX_ALL_ACCESS);
        EXPECT_NE(handle, nullptr);
        return handle;
    }
    std::optional<std::string> otherProcessTakes()
    {
        ChildProcess other(WINAPI_HELPER, {"take-mutex", "vx7-test-mutex"}, winapi::testing::winapiEnvironment());
        auto line = other.readLine();
        // Let it finish: killed while owning, it would leave the mutex abandoned.
        other.wait();
        return line;
    }

    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
};

TEST_F(MutexTest, TheOwningThreadTakesItAgainAndReleasesAsOftenAsItTookIt)
{
    HANDLE mutex = open();
    EXPECT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_OBJECT_0);
    DWORD otherThread = 0;
    std::thread([&] { otherThread = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(otherThread, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    std::thread([&] {
        otherThread = WaitForSingleObject(mutex, 0);
        ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(otherThread, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST_F(MutexTest, ANameIsOneMutexForEveryProcessOfTheUser)
{
    HANDLE mutex = open();
    ASSERT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_OBJECT_0);
    EXPECT_EQ(otherProcessTakes(), "wait 258");
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(otherProcessTakes(), "wait 0");
    // Released properly by the other process: no trace left.
    EXPECT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST_F(MutexTest, AKilledOwnerLeavesItAbandoned)
{
    ChildProcess holder(WINAPI_HELPER, {"hold-mutex", "vx7-test-mutex"}, winapi::testing::winapiEnvironment());
    ASSERT_EQ(holder.readLine(), "wait 0");
    HANDLE mutex = open();
    EXPECT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_TIMEOUT);
    holder.kill(SIGKILL);
    holder.wait();
    EXPECT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_ABANDONED);
    ReleaseMutex(mutex);
    EXPECT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST_F(MutexTest, WaitingWithATimeOutTakesItWhenTheOtherProcessLetsGo)
{
    ChildProcess holder(WINAPI_HELPER, {"hold-mutex", "vx7-test-mutex"}, winapi::testing::winapiEnvironment());
    ASSERT_EQ(holder.readLine(), "wait 0");
    HANDLE mutex = open();
    std::thread killer([&] { holder.kill(SIGKILL); });
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
    killer.join();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST_F(MutexTest, AChildProcessDoesNotInheritTheLock)
{
    HANDLE mutex = open();
    ASSERT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), WAIT_OBJECT_0);
    // Started with every descriptor that is not close-on-exec; it outlives our handle.
    ChildProcess lingering(WINAPI_HELPER, {"wait-for-signal"}, winapi::testing::winapiEnvironment());
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    EXPECT_EQ(otherProcessTakes(), "wait 0");
}

TEST_F(MutexTest, DifferentNamesAreDifferentMutexes)
{
    HANDLE first = open(u"Local\\one");
    HANDLE second = open(u"one/two\\three");
    HANDLE same = open(u"one");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_EQ(WaitForSingleObjectEx(first, 0, FALSE), WAIT_OBJECT_0);
    DWORD results[2] = {};
    std::thread([&] {
        results[0] = WaitForSingleObject(second, 0);
        results[1] = WaitForSingleObject(same, 0);
        ReleaseMutex(second);
    }).join();
    EXPECT_EQ(results[0], WAIT_OBJECT_0);
    EXPECT_EQ(results[1], WAIT_TIMEOUT);
    ReleaseMutex(first);
    for (HANDLE handle : {first, second, same}) {
        CloseHandle(handle);
    }
}

} // namespace

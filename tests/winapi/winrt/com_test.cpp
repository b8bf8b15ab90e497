/*
 * Checks CoInitializeEx's per-thread apartment rules. Each body runs on a fresh thread through
 * onNewThread, so no apartment from an earlier body or test carries over. A repeat call of the
 * same kind gives S_FALSE, a switch of kind gives RPC_E_CHANGED_MODE, and bad arguments give
 * E_INVALIDARG.
 */
#include <gtest/gtest.h>

#include <thread>

#include "windows.h"
#include "tests/winapi/winrt/on_new_thread.h"

namespace {

using vx7::testing::onNewThread;

TEST(CoInitializeEx, TheFirstCallSucceedsAndTheSameKindAgainGivesFalse)
{
    onNewThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    });
    onNewThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    });
}

TEST(CoInitializeEx, TheOtherKindOfApartmentIsRefused)
{
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    });
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    });
}

TEST(CoInitializeEx, EachThreadHasItsOwnApartment)
{
    onNewThread([] { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); });
    // This thread is new, so the multithreaded apartment of the previous thread does not stop it
    // from becoming single-threaded.
    onNewThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); });
}

TEST(CoInitializeEx, ABadArgumentIsRefused)
{
    onNewThread([] {
        int reserved = 0;
        // The reserved pointer must be null. The 0x4 flag value is also refused with E_INVALIDARG.
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x4), E_INVALIDARG);
    });
}

} // namespace

/*
 * Tests for awaiting IAsyncOperation<int>. A detached coroutine records into Observed either the
 * value or the error code, plus the thread on which it resumed. The tests vary the apartment kind
 * and when completion happens. On a single-threaded apartment, resumption waits for the thread's
 * message loop. Elsewhere it runs on the completing thread during complete().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "src/util/lazy.h"
#include "winapi/testing/pump.h"
#include "windows.h"
#include "tests/winapi/winrt/on_new_thread.h"

namespace {

using vx7::testing::onNewThread;
using winrt::Windows::Foundation::AsyncStatus;
using winrt::Windows::Foundation::IAsyncOperation;

struct Observed {
    std::optional<int> value;
    std::optional<int32_t> error;
    // Zero means the coroutine has not yet finished. The tests pump or check until it is set.
    pid_t thread = 0;
};

vx7::lazy<void> await(IAsyncOperation<int> operation, Observed& observed)
{
    try {
        observed.value = co_await operation;
    } catch (const winrt::hresult_error& error) {
        observed.error = error.code();
    }
    // Set whether the await produced a value or threw, so it marks the end of the coroutine in
    // both cases.
    observed.thread = gettid();
}

TEST(AsyncOperation, OnASingleThreadedApartmentTheAwaiterContinuesOnItsOwnThreadWhileItPumps)
{
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        auto [operation, completer] = IAsyncOperation<int>::pending();
        Observed observed;
        // The operation is still pending, so the coroutine runs up to co_await and suspends there.
        valmerik::_lazy::detach(await(operation, observed));
        EXPECT_EQ(operation.Status(), AsyncStatus::Started);

        // The completer is copied into another thread. join ensures completion has happened before
        // the checks that follow.
        std::thread([completer] () mutable { completer.complete(42); }).join();
        EXPECT_EQ(operation.Status(), AsyncStatus::Completed);
        // Completed, but the awaiter waits for this thread's loop.
        EXPECT_FALSE(observed.value);
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return observed.thread != 0; }));
        EXPECT_EQ(observed.value, 42);
        EXPECT_EQ(observed.thread, gettid());
    });
}

TEST(AsyncOperation, ElsewhereTheAwaiterContinuesOnTheCompletingThread)
{
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        auto [operation, completer] = IAsyncOperation<int>::pending();
        Observed observed;
        // On a multithreaded apartment no pumping is needed: the checks after join already see the
        // value.
        valmerik::_lazy::detach(await(operation, observed));
        pid_t completing = 0;
        std::thread([&completing, completer] () mutable {
            completing = gettid();
            completer.complete(7);
        }).join();
        EXPECT_EQ(observed.value, 7);
        EXPECT_EQ(observed.thread, completing);
    });
}

TEST(AsyncOperation, AFailureReachesTheAwaiterWithItsKind)
{
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        auto [operation, completer] = IAsyncOperation<int>::pending();
        Observed observed;
        valmerik::_lazy::detach(await(operation, observed));
        // The later complete(1) has no effect after a failure: the status stays Error and no value
        // arrives.
        completer.fail(std::make_exception_ptr(winrt::hresult_canceled()));
        completer.complete(1);
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return observed.thread != 0; }));
        // A hresult_canceled arrives as HRESULT_FROM_WIN32(ERROR_CANCELLED).
        EXPECT_EQ(observed.error, HRESULT_FROM_WIN32(ERROR_CANCELLED));
        EXPECT_FALSE(observed.value);
        EXPECT_EQ(operation.Status(), AsyncStatus::Error);
    });
}

TEST(AsyncOperation, ACompletedOperationContinuesAtOnce)
{
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        Observed observed;
        // An operation that is already completed resumes the awaiter at once, even on a
        // single-threaded apartment without pumping.
        valmerik::_lazy::detach(await(IAsyncOperation<int>::completed(5), observed));
        EXPECT_EQ(observed.value, 5);
    });
}

TEST(AsyncOperation, ResultsOfARunningOperationAreAnIllegalCall)
{
    // Runs on the test thread with no apartment set up. The completer is kept but never used, so
    // the operation stays running.
    auto [operation, completer] = IAsyncOperation<int>::pending();
    try {
        operation.GetResults();
        FAIL() << "no results yet";
    } catch (const winrt::hresult_error& error) {
        EXPECT_EQ(error.code(), static_cast<int32_t>(0x8000000E));
    }
}

} // namespace

/*
 * Tests for a DispatcherQueueController made for the current thread. Items queued from any thread
 * run later on the owner thread, in order, and only while some loop on that thread dispatches
 * messages. Creating the controller also makes the thread a single-threaded apartment. Throwing
 * items are dropped, and a shut-down queue or one whose thread has ended refuses new work. Each
 * test runs on a fresh thread so that apartment state stays separate.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "winapi/testing/dispatcher_queue.h"
#include "winapi/testing/pump.h"
#include "windows.h"
#include "tests/winapi/winrt/on_new_thread.h"

namespace {

using vx7::testing::onNewThread;
using winrt::Windows::System::DispatcherQueue;
using winrt::Windows::System::DispatcherQueueController;
using winrt::Windows::System::DispatcherQueueHandler;
using winrt::Windows::System::DispatcherQueuePriority;

DispatcherQueueOptions currentThreadOptions()
{
    // The size field must equal sizeof the struct. BadOptionsAreRefused shows another value is
    // refused. DQTAT_COM_STA is what turns the thread into a single-threaded apartment.
    return {sizeof(DispatcherQueueOptions), DQTYPE_THREAD_CURRENT, DQTAT_COM_STA};
}

TEST(DispatcherQueue, WorkFromAnyThreadRunsOnTheOwnerInOrderAndNeverAtOnce)
{
    onNewThread([] {
        DispatcherQueueController controller{nullptr};
        ASSERT_EQ(CreateDispatcherQueueController(currentThreadOptions(), &controller), S_OK);
        auto queue = controller.DispatcherQueue();
        std::vector<int> order;
        std::vector<pid_t> threads;
        auto record = [&](int n) {
            // n is captured by value so that each handler records its own number. order and
            // threads are shared by reference.
            return DispatcherQueueHandler([&, n] {
                order.push_back(n);
                threads.push_back(gettid());
            });
        };
        ASSERT_TRUE(queue.TryEnqueue(record(1)));
        // Enqueuing on the owner thread does not run the item immediately.
        EXPECT_TRUE(order.empty());
        // join makes sure item 2 is queued before item 3, so the expected order is 1, 2, 3.
        std::thread([&] { EXPECT_TRUE(queue.TryEnqueue(DispatcherQueuePriority::Normal, record(2))); }).join();
        ASSERT_TRUE(queue.TryEnqueue(record(3)));
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return order.size() == 3; }));
        EXPECT_THAT(order, ::testing::ElementsAre(1, 2, 3));
        // Every item ran on the owner thread, including the one queued from elsewhere.
        EXPECT_THAT(threads, ::testing::Each(gettid()));
    });
}

TEST(DispatcherQueue, TheControllerMakesTheThreadASingleThreadedApartment)
{
    onNewThread([] {
        DispatcherQueueController controller{nullptr};
        ASSERT_EQ(CreateDispatcherQueueController(currentThreadOptions(), &controller), S_OK);
        // S_FALSE shows the controller already made this thread a single-threaded apartment.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        DispatcherQueueController second{nullptr};
        // A second controller on the same thread is refused with some negative HRESULT.
        EXPECT_LT(CreateDispatcherQueueController(currentThreadOptions(), &second), 0);
    });
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        DispatcherQueueController controller{nullptr};
        // A thread that is already multithreaded cannot take an STA queue, and the controller is
        // left null.
        EXPECT_EQ(CreateDispatcherQueueController(currentThreadOptions(), &controller), RPC_E_CHANGED_MODE);
        EXPECT_FALSE(controller);
    });
}

TEST(DispatcherQueue, AThrowingItemIsDroppedAndLaterItemsRun)
{
    onNewThread([] {
        DispatcherQueueController controller{nullptr};
        ASSERT_EQ(CreateDispatcherQueueController(currentThreadOptions(), &controller), S_OK);
        auto queue = controller.DispatcherQueue();
        bool later = false;
        queue.TryEnqueue([] { throw std::runtime_error("fails"); });
        queue.TryEnqueue([] { throw winrt::hresult_error(E_FAIL); });
        queue.TryEnqueue([&] { later = true; });
        // Both a standard exception and a hresult_error are dropped. The third item still runs.
        EXPECT_TRUE(winapi::testing::pumpUntil([&] { return later; }));
    });
}

TEST(DispatcherQueue, AfterShutdownItRefusesAndReleasesTheWork)
{
    onNewThread([] {
        DispatcherQueueController controller{nullptr};
        ASSERT_EQ(CreateDispatcherQueueController(currentThreadOptions(), &controller), S_OK);
        auto queue = controller.DispatcherQueue();
        winapi::testing::shutdownDispatcherQueue(queue);
        auto owned = std::make_shared<int>(1);
        std::weak_ptr<int> watch = owned;
        bool ran = false;
        // The lambda holds the only owner of the int. Refusal destroys the handler at once, which
        // is why watch must already have expired.
        EXPECT_FALSE(queue.TryEnqueue([&ran, owned = std::move(owned)] { ran = true; }));
        EXPECT_TRUE(watch.expired());
        // Pumping the pending messages shows that the refused item is not run later either.
        winapi::testing::pumpPending();
        EXPECT_FALSE(ran);
    });
}

TEST(DispatcherQueue, AQueueWhoseThreadEndedRefuses)
{
    DispatcherQueue queue{nullptr};
    onNewThread([&] {
        DispatcherQueueController controller{nullptr};
        ASSERT_EQ(CreateDispatcherQueueController(currentThreadOptions(), &controller), S_OK);
        // The queue handle outlives both the controller and the thread that owned it.
        queue = controller.DispatcherQueue();
    });
    EXPECT_FALSE(queue.TryEnqueue([] {}));
}

TEST(DispatcherQueue, WorkRunsInsideAnyLoopThatDispatches)
{
    onNewThread([] {
        DispatcherQueueController controller{nullptr};
        ASSERT_EQ(CreateDispatcherQueueController(currentThreadOptions(), &controller), S_OK);
        // PostQuitMessage makes GetMessageW return 0 with wParam 4, which ends the plain loop
        // below. This shows the item ran inside it.
        controller.DispatcherQueue().TryEnqueue([] { PostQuitMessage(4); });
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageW(&msg);
        }
        EXPECT_EQ(msg.wParam, 4u);
    });
}

TEST(DispatcherQueue, BadOptionsAreRefused)
{
    DispatcherQueueController controller{nullptr};
    // The size field here does not match the struct's size. No thread setup is needed, since the
    // arguments are checked first.
    EXPECT_EQ(CreateDispatcherQueueController({8, DQTYPE_THREAD_CURRENT, DQTAT_COM_STA}, &controller), E_INVALIDARG);
    EXPECT_EQ(CreateDispatcherQueueController(currentThreadOptions(), nullptr), E_POINTER);
}

} // namespace

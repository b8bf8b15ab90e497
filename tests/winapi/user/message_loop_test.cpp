/*
 * Checks the thread message queue and window timers with a message-only window. Its procedure logs
 * each message into a Recorder reached through GWLP_USERDATA. Tests post, peek, get and send
 * messages from the test thread and from helper threads, and deliver them through GetMessageW,
 * PeekMessageW or winapi::testing::pumpUntil. The timer tests use real time, so they count lower
 * bounds or single messages rather than exact ticks. SetUp creates the window, and TearDown
 * destroys it and pumps what is left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

using ::testing::ElementsAre;

// WM_PING is answered with twice its lParam, and WM_RELAY makes the relay window send a WM_PING
// back.
constexpr UINT WM_PING = WM_APP + 1;
constexpr UINT WM_RELAY = WM_APP + 2;

struct Recorder {
    std::vector<UINT> messages;
    std::vector<WPARAM> timerIds;
    // The id, from gettid, of the thread that last handled WM_PING, which shows where a sent
    // message ran.
    DWORD threadId = 0;
};

// Logs only once SetUp has stored the Recorder after creation, so creation messages are not
// logged. WM_PING skips the default handling and returns 2 * lParam: 21 gives 42.
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (recorder) {
        recorder->messages.push_back(message);
        if (message == WM_TIMER) {
            recorder->timerIds.push_back(wParam);
        }
        if (message == WM_PING) {
            recorder->threadId = static_cast<DWORD>(gettid());
            return static_cast<LRESULT>(lParam) * 2;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
        windowClass.lpfnWndProc = recordingProc;
        windowClass.lpszClassName = u"message-loop-test";
        RegisterClassExW(&windowClass);
        // HWND_MESSAGE creates a message-only window, which still receives posted, sent and timer
        // messages.
        window = CreateWindowExW(0, u"message-loop-test", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&recorder));
    }
    void TearDown() override
    {
        DestroyWindow(window);
        // Pumps after destruction so that nothing left in this thread's queue is carried into the
        // next test.
        winapi::testing::pumpPending();
    }

    HWND window = nullptr;
    Recorder recorder;
};

TEST_F(MessageLoopTest, PostedMessagesComeInOrderAndQuitComesAfterThem)
{
    PostMessageW(window, WM_PING, 0, 1);
    PostMessageW(window, WM_USER, 0, 2);
    // The message posted after PostQuitMessage still comes first, because WM_QUIT arrives only
    // once nothing else is queued. GetMessageW then returns 0 and leaves WM_QUIT with exit code 7
    // in msg.
    PostQuitMessage(7);
    PostMessageW(nullptr, WM_USER + 5, 3, 4);

    MSG msg{};
    std::vector<UINT> seen;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        seen.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_THAT(seen, ElementsAre(WM_PING, WM_USER, WM_USER + 5));
    // WM_USER + 5 has no window, so DispatchMessageW gives it to no procedure and the recorder
    // sees only the two window messages.
    EXPECT_THAT(recorder.messages, ElementsAre(WM_PING, WM_USER));
}

TEST_F(MessageLoopTest, PeekMessageCanLeaveTheMessageAndFilters)
{
    PostMessageW(window, WM_USER + 1, 0, 0);
    PostMessageW(nullptr, WM_USER + 2, 0, 0);

    MSG msg{};
    // PM_NOREMOVE leaves the message queued; the later peek for the window removes it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    // Only thread messages.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    // A window of -1 selects the message posted with a null window and skips the window message
    // queued ahead of it.
    EXPECT_EQ(msg.message, WM_USER + 2);
    // A range that holds nothing.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageLoopTest, SendMessageOnTheOwnerThreadCallsTheProcedureAtOnce)
{
    EXPECT_EQ(SendMessageW(window, WM_PING, 0, 21), 42);
    EXPECT_THAT(recorder.messages, ElementsAre(WM_PING));
}

TEST_F(MessageLoopTest, SendMessageFromAnotherThreadRunsOnTheOwnerWhileItPumps)
{
    std::atomic<LRESULT> result{0};
    std::atomic<bool> sent{false};
    // The sender blocks in SendMessageW until this thread pumps, so the procedure runs here. Both
    // the result of 100 and the thread id come from this thread.
    std::thread sender([&] {
        result = SendMessageW(window, WM_PING, 0, 50);
        sent = true;
    });
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return sent.load(); }));
    sender.join();
    EXPECT_EQ(result, 100);
    EXPECT_EQ(recorder.threadId, static_cast<DWORD>(gettid()));
}

TEST_F(MessageLoopTest, ASenderTakesMessagesSentToItsOwnWindowsWhileItWaits)
{
    // The other thread answers by first sending to our window: the system takes that message
    // while we wait, so neither thread blocks the other.
    WNDCLASSEXW relayClass{sizeof(WNDCLASSEXW)};
    // Captureless, so it converts to WNDPROC. wParam carries the window to call back, and the
    // answer is that call's result plus one.
    relayClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_RELAY) {
            return SendMessageW(reinterpret_cast<HWND>(wParam), WM_PING, 0, lParam) + 1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    };
    relayClass.lpszClassName = u"message-loop-relay";
    RegisterClassExW(&relayClass);

    std::atomic<HWND> relay{nullptr};
    std::atomic<bool> stop{false};
    std::thread other([&] {
        HWND own = CreateWindowExW(0, u"message-loop-relay", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr);
        relay = own;
        winapi::testing::pumpUntil([&] { return stop.load(); });
        DestroyWindow(own);
    });
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return relay.load() != nullptr; }));

    // 4 goes back as WM_PING and is doubled to 8 on this thread while it waits; then 1 is added,
    // giving 9.
    EXPECT_EQ(SendMessageW(relay, WM_RELAY, reinterpret_cast<WPARAM>(window), 4), 9);
    EXPECT_EQ(recorder.threadId, static_cast<DWORD>(gettid()));
    stop = true;
    other.join();
}

TEST_F(MessageLoopTest, ASendToAWindowWhoseThreadEndsIsReleasedWithZero)
{
    std::atomic<HWND> otherWindow{nullptr};
    std::atomic<bool> end{false};
    // The other thread creates the window and so owns it. It then spins without pumping until it
    // is told to end.
    std::thread other([&] {
        otherWindow = CreateWindowExW(0, u"message-loop-test", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                      nullptr);
        while (!end) {
            std::this_thread::yield();
        }
        // Ends without pumping: the pending send is released.
    });
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return otherWindow.load() != nullptr; }));
    // end is set from a third thread because this thread blocks in SendMessageW next.
    std::thread ender([&] { end = true; });
    // The owner never pumps, so the send gets no answer from the procedure and is released with 0
    // when the owner thread ends.
    EXPECT_EQ(SendMessageW(otherWindow, WM_PING, 0, 1), 0);
    ender.join();
    other.join();
    // The window went away with its thread, so a later send returns 0 and sets
    // ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(SendMessageW(otherWindow, WM_PING, 0, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageLoopTest, TimersTickUntilKilledAndDieWithTheirWindow)
{
    ASSERT_EQ(SetTimer(window, 3, 10, nullptr), 3u);
    // Waits in real time for at least three ticks of the 10 ms timer, each with id 3 in wParam.
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return recorder.timerIds.size() >= 3; }));
    EXPECT_THAT(recorder.timerIds, ::testing::Each(3u));

    EXPECT_TRUE(KillTimer(window, 3));
    EXPECT_FALSE(KillTimer(window, 3));
    recorder.timerIds.clear();
    // Once the procedure sees this posted message, everything queued after KillTimer has been
    // handled, and no tick may be among it.
    PostMessageW(window, WM_USER, 0, 0);
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return !recorder.messages.empty() && recorder.messages.back() == WM_USER; }));
    EXPECT_TRUE(recorder.timerIds.empty());

    SetTimer(window, 4, 10, nullptr);
    DestroyWindow(window);
    MSG msg{};
    // Destroying the window drops its timer, so no WM_TIMER is waiting, not even for the timer set
    // just before.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(MessageLoopTest, ASlowLoopGetsOneTimerMessageNotABacklog)
{
    SetTimer(window, 9, 10, nullptr);
    // Long enough for several periods to pass without pumping.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    MSG msg{};
    while (std::chrono::steady_clock::now() < until) {
        // WM_NULL to WM_NULL is the range 0 to 0, which matches any message. PM_NOREMOVE leaves
        // everything queued while about five 10 ms periods pass.
        PeekMessageW(&msg, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
    }
    int timers = 0;
    while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        ++timers;
    }
    // However many periods passed, only one WM_TIMER is waiting.
    EXPECT_EQ(timers, 1);
}

TEST_F(MessageLoopTest, ThreadTimersCallTheirTimerProcedure)
{
    static std::atomic<int> calls{0};
    calls = 0;
    // With no window, a new nonzero id is returned. The lambda has no captures so it converts to
    // TIMERPROC, which is why calls is static; the procedure runs when pumping dispatches the
    // timer message.
    UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(winapi::testing::pumpUntil([] { return calls >= 2; }));
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(MessageLoopTest, PumpUntilGivesUpAtTheDeadlineAndKeepsAQuitMessage)
{
    // pumpUntil gives up after the 20 ms given here and returns false without taking the WM_QUIT
    // posted first, so GetMessageW still gets it with exit code 3.
    PostQuitMessage(3);
    EXPECT_FALSE(winapi::testing::pumpUntil([] { return false; }, std::chrono::milliseconds(20)));
    MSG msg{};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 3u);
}

} // namespace

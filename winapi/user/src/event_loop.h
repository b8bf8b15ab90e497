#pragma once

// The per-thread message queue and event loop behind GetMessageW and friends. Other threads
// post to it and wake it through an eventfd; the owner thread waits in poll() on that eventfd
// and on the descriptors that parts of the stand-in watch (sockets of findable windows).
// Work items (dispatcher queue items, completions of asynchronous operations) arrive as a
// posted message to the thread's hidden work window, so every loop that dispatches runs them.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "winapi/window.h"

namespace winapi::detail {

using Work = std::move_only_function<void()>;

// A message sent to a window of this thread from another thread or process; it runs when the
// owner thread takes sent messages.
class IncomingSend {
public:
    virtual ~IncomingSend() = default;
    // Calls the window procedure and hands the result back to the sender.
    virtual void deliver() = 0;
    // The receiving thread ended first: the sender gets 0.
    virtual void abandon() noexcept = 0;
};

class EventLoop : public std::enable_shared_from_this<EventLoop> {
public:
    using Clock = std::chrono::steady_clock;
    using WatchId = uint64_t;

    // The calling thread's loop, made on first use.
    static std::shared_ptr<EventLoop> current();
    // The calling thread's loop, or null when it has none.
    static std::shared_ptr<EventLoop> currentIfAny();
    // Wakes every thread's loop (the window timers' clock moved).
    static void wakeAll();

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    DWORD threadId() const { return threadId_; }
    bool isOwnerThread() const;
    HWND workWindow() const { return workWindow_; }

    // From any thread. Each answers false once the owner thread has ended.
    bool postMessage(const MSG& msg);
    bool postWork(Work work);
    // From a callback of this loop's watches: the wait that runs it returns next, and whoever
    // waits looks at the queue before waiting again, so no wake-up is needed.
    bool postWorkFromWatch(Work work);
    bool enqueueSend(std::shared_ptr<IncomingSend> send);
    void wake();

    // Owner thread only.
    void postQuit(int exitCode);
    void processSends();
    // Takes the next posted message, WM_QUIT or due WM_TIMER that passes the filter.
    bool takeMessage(MSG& out, HWND filter, UINT filterMin, UINT filterMax, bool remove);
    // Blocks until another thread posts, a watched descriptor is ready, a timer is due or the
    // deadline passes (no deadline: the next timer, or for ever).
    void waitForEvents(std::optional<Clock::time_point> deadline);
    // Looks at the watched descriptors without blocking.
    void pollEvents() { waitForEvents(Clock::now()); }
    void runWork();

    WatchId addWatch(int fd, short events, std::function<void(short revents)> onReady);
    void removeWatch(WatchId id);

    UINT_PTR setTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
    bool killTimer(HWND window, UINT_PTR id);
    void killTimersOf(HWND window);

    // Called once at thread exit: refuses further work and releases what is pending.
    void shutdown();

private:
    struct Timer {
        HWND window;
        UINT_PTR id;
        std::chrono::milliseconds elapse;
        TIMERPROC proc;
        Clock::time_point due;
    };
    struct Watch {
        int fd;
        short events;
        std::function<void(short)> onReady;
    };

    void createWorkWindow();
    bool enqueueWork(Work work);
    std::optional<Clock::time_point> nextTimerDue() const;
    bool takeTimer(MSG& out, HWND filter, UINT filterMin, UINT filterMax, bool remove);

    const DWORD threadId_;
    const int eventFd_;
    HWND workWindow_ = nullptr;

    std::mutex mutex_;
    bool closed_ = false;
    std::deque<MSG> posted_;
    std::deque<std::shared_ptr<IncomingSend>> sends_;
    std::deque<Work> work_;
    bool workMessagePending_ = false;

    // Owner thread only.
    std::optional<int> quitCode_;
    std::vector<Timer> timers_;
    UINT_PTR nextThreadTimerId_ = 1;
    std::map<WatchId, Watch> watches_;
    WatchId nextWatchId_ = 1;
};

// True for a message that passes GetMessageW's window and range filter.
bool messageMatches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax);

DWORD currentThreadId();

} // namespace winapi::detail

#include "winapi/src/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "winapi/src/desktop_model.h"
#include "winapi/src/window_table.h"
#include "winapi/src/x11/x_display.h"

namespace winapi::detail {

namespace {

constexpr UINT workMessage = WM_APP + 0x3F00;

// Runs the loop's work when its work window receives the work message.
LRESULT workWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == workMessage) {
        if (auto loop = EventLoop::currentIfAny()) {
            loop->runWork();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Ends the thread's loop when the thread ends.
struct LoopHolder {
    std::shared_ptr<EventLoop> loop;
    ~LoopHolder()
    {
        if (loop) {
            loop->shutdown();
        }
    }
};

thread_local LoopHolder threadLoop;

struct AllLoops {
    std::mutex mutex;
    std::vector<std::weak_ptr<EventLoop>> loops;
};

AllLoops& allLoops()
{
    static auto* loops = new AllLoops;
    return *loops;
}

DWORD tickCount()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

DWORD currentThreadId()
{
    return static_cast<DWORD>(gettid());
}

bool messageMatches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax)
{
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (msg.hwnd) {
            return false;
        }
    } else if (filter && msg.hwnd != filter) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

std::shared_ptr<EventLoop> EventLoop::current()
{
    if (!threadLoop.loop) {
        threadLoop.loop = std::make_shared<EventLoop>();
        threadLoop.loop->createWorkWindow();
        auto& all = allLoops();
        std::lock_guard lock(all.mutex);
        std::erase_if(all.loops, [](const auto& loop) { return loop.expired(); });
        all.loops.push_back(threadLoop.loop);
    }
    return threadLoop.loop;
}

std::shared_ptr<EventLoop> EventLoop::currentIfAny()
{
    return threadLoop.loop;
}

void EventLoop::wakeAll()
{
    auto& all = allLoops();
    std::lock_guard lock(all.mutex);
    for (const auto& weak : all.loops) {
        if (auto loop = weak.lock()) {
            loop->wake();
        }
    }
}

EventLoop::EventLoop() : threadId_(currentThreadId()), eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (eventFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

EventLoop::~EventLoop()
{
    close(eventFd_);
}

bool EventLoop::isOwnerThread() const
{
    return currentThreadId() == threadId_;
}

void EventLoop::createWorkWindow()
{
    auto window = std::make_shared<Window>();
    window->proc = workWindowProc;
    window->messageOnly = true;
    window->loop = weak_from_this();
    window->threadId = threadId_;
    workWindow_ = WindowTable::instance().add(std::move(window));
}

bool EventLoop::postMessage(const MSG& msg)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        posted_.push_back(msg);
        posted_.back().time = tickCount();
    }
    wake();
    return true;
}

bool EventLoop::postWork(Work work)
{
    if (!enqueueWork(std::move(work))) {
        return false;
    }
    wake();
    return true;
}

bool EventLoop::postWorkFromWatch(Work work)
{
    return enqueueWork(std::move(work));
}

bool EventLoop::enqueueWork(Work work)
{
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    work_.push_back(std::move(work));
    if (!workMessagePending_) {
        workMessagePending_ = true;
        posted_.push_back(MSG{workWindow_, workMessage, 0, 0, tickCount(), {}, 0});
    }
    return true;
}

bool EventLoop::enqueueSend(std::shared_ptr<IncomingSend> send)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        sends_.push_back(std::move(send));
    }
    wake();
    return true;
}

void EventLoop::wake()
{
    uint64_t one = 1;
    // A full counter already means "wake up".
    [[maybe_unused]] auto written = write(eventFd_, &one, sizeof one);
}

void EventLoop::postQuit(int exitCode)
{
    quitCode_ = exitCode;
}

void EventLoop::processSends()
{
    for (;;) {
        std::shared_ptr<IncomingSend> send;
        {
            std::lock_guard lock(mutex_);
            if (sends_.empty()) {
                return;
            }
            send = std::move(sends_.front());
            sends_.pop_front();
        }
        send->deliver();
    }
}

bool EventLoop::takeMessage(MSG& out, HWND filter, UINT filterMin, UINT filterMax, bool remove)
{
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(posted_.begin(), posted_.end(),
                               [&](const MSG& msg) { return messageMatches(msg, filter, filterMin, filterMax); });
        if (it != posted_.end()) {
            out = *it;
            if (remove) {
                posted_.erase(it);
            }
            return true;
        }
    }
    if (quitCode_) {
        out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(*quitCode_), 0, tickCount(), {}, 0};
        if (remove) {
            quitCode_.reset();
        }
        return true;
    }
    return takeTimer(out, filter, filterMin, filterMax, remove);
}

void EventLoop::runWork()
{
    std::deque<Work> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(work_);
        workMessagePending_ = false;
    }
    while (!batch.empty()) {
        auto work = std::move(batch.front());
        batch.pop_front();
        work();
    }
}

void EventLoop::waitForEvents(std::optional<Clock::time_point> deadline)
{
    auto timerDue = nextTimerDue();
    if (timerDue && (!deadline || *timerDue < *deadline)) {
        deadline = timerDue;
    }
    std::vector<pollfd> fds{{eventFd_, POLLIN, 0}};
    std::vector<WatchId> ids;
    for (const auto& [id, watch] : watches_) {
        fds.push_back({watch.fd, watch.events, 0});
        ids.push_back(id);
    }
    int timeout = -1;
    if (deadline) {
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<int64_t>(remaining, 0, 24 * 3600 * 1000));
    }
    // On the desktop's thread, GLib's sources (the X connection, GTK's own) share this wait.
    MainContextRound glib;
    const auto ownCount = fds.size();
    glib.prepare(fds, timeout);
    int ready = poll(fds.data(), fds.size(), timeout);
    glib.finish(fds);
    if (ready <= 0) {
        return;
    }
    if (fds[0].revents) {
        uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(eventFd_, &count, sizeof count);
    }
    for (std::size_t i = 1; i < ownCount; ++i) {
        if (!fds[i].revents) {
            continue;
        }
        // A callback may have removed this watch or others.
        auto it = watches_.find(ids[i - 1]);
        if (it != watches_.end()) {
            auto onReady = it->second.onReady;
            onReady(fds[i].revents);
        }
    }
}

EventLoop::WatchId EventLoop::addWatch(int fd, short events, std::function<void(short)> onReady)
{
    auto id = nextWatchId_++;
    watches_.emplace(id, Watch{fd, events, std::move(onReady)});
    return id;
}

void EventLoop::removeWatch(WatchId id)
{
    watches_.erase(id);
}

UINT_PTR EventLoop::setTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
    // As on the system: at least 10 ms, at most about 24.8 days.
    auto period = std::chrono::milliseconds(std::clamp<UINT>(elapse, 10, 0x7FFFFFFF));
    if (!window) {
        auto existing = std::find_if(timers_.begin(), timers_.end(),
                                     [&](const Timer& t) { return !t.window && t.id == id && id != 0; });
        if (existing == timers_.end()) {
            id = nextThreadTimerId_++;
        }
    }
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
    timers_.push_back(Timer{window, id, period, timerProc, windowTimerNow() + period});
    return window ? (id ? id : 1) : id;
}

bool EventLoop::killTimer(HWND window, UINT_PTR id)
{
    return std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

void EventLoop::killTimersOf(HWND window)
{
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
}

std::optional<EventLoop::Clock::time_point> EventLoop::nextTimerDue() const
{
    std::optional<Clock::time_point> due;
    for (const auto& timer : timers_) {
        if (!due || timer.due < *due) {
            due = timer.due;
        }
    }
    if (due && windowTimerClockIsManual()) {
        // Only the test moves that clock: wait for it unless a timer is due already.
        return *due <= windowTimerNow() ? std::optional(Clock::now()) : std::nullopt;
    }
    return due;
}

bool EventLoop::takeTimer(MSG& out, HWND filter, UINT filterMin, UINT filterMax, bool remove)
{
    auto now = windowTimerNow();
    for (auto& timer : timers_) {
        MSG msg{timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), tickCount(), {}, 0};
        if (timer.due <= now && messageMatches(msg, filter, filterMin, filterMax)) {
            out = msg;
            if (remove) {
                // A slow loop gets one WM_TIMER, not a backlog.
                timer.due = now + timer.elapse;
            }
            return true;
        }
    }
    return false;
}

void EventLoop::shutdown()
{
    std::deque<std::shared_ptr<IncomingSend>> sends;
    std::deque<Work> work;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        sends.swap(sends_);
        work.swap(work_);
        posted_.clear();
    }
    for (auto& send : sends) {
        send->abandon();
    }
    work.clear();
    timers_.clear();
    auto& table = WindowTable::instance();
    for (auto& window : table.windowsOf(this)) {
        discardWindow(window);
    }
    watches_.clear();
}

} // namespace winapi::detail

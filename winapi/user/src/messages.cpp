// Posting, sending and retrieving messages; window timers.

#include <atomic>
#include <chrono>
#include <optional>

#include "winapi/src/event_loop.h"
#include "winapi/src/remote_window.h"
#include "winapi/src/window_table.h"

using namespace winapi::detail;

namespace {

const HWND threadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// A message from this thread to a window of another thread of the process.
class CrossThreadSend : public IncomingSend {
public:
    CrossThreadSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::weak_ptr<EventLoop> sender)
        : window_(window), message_(message), wParam_(wParam), lParam_(lParam), sender_(std::move(sender))
    {
    }

    void deliver() override
    {
        try {
            result_ = callWindowProc(window_, message_, wParam_, lParam_);
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }
    void abandon() noexcept override { finish(); }

    bool done() const { return done_.load(std::memory_order_acquire); }
    LRESULT result() const { return result_; }

private:
    void finish() noexcept
    {
        done_.store(true, std::memory_order_release);
        if (auto sender = sender_.lock()) {
            sender->wake();
        }
    }

    HWND window_;
    UINT message_;
    WPARAM wParam_;
    LPARAM lParam_;
    std::weak_ptr<EventLoop> sender_;
    LRESULT result_ = 0;
    std::atomic<bool> done_{false};
};

// The window's owner loop when it is the calling thread's; sets the last error otherwise.
std::shared_ptr<EventLoop> ownLoopOf(HWND handle)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (!window) {
        return nullptr;
    }
    auto loop = window->loop.lock();
    if (!loop || !loop->isOwnerThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return loop;
}

bool validFilter(HWND filter)
{
    return !filter || filter == threadMessagesOnly || WindowTable::instance().findOrFail(filter);
}

} // namespace

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (!window) {
        return 0;
    }
    if (window->isRemote()) {
        return sendRemoteMessage(window->remoteSocket, message, wParam, lParam).value_or(0);
    }
    auto target = window->loop.lock();
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (target->isOwnerThread()) {
        return callWindowProc(handle, message, wParam, lParam);
    }
    // The sender waits, taking messages sent to its own windows meanwhile, as the system does.
    auto self = EventLoop::current();
    auto call = std::make_shared<CrossThreadSend>(handle, message, wParam, lParam, self);
    if (!target->enqueueSend(call)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    while (!call->done()) {
        self->processSends();
        if (!call->done()) {
            self->waitForEvents(std::nullopt);
        }
    }
    return call->result();
}

LRESULT SendMessageTimeoutW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            PDWORD_PTR result)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (!window) {
        return 0;
    }
    std::optional<LRESULT> answer;
    if (window->isRemote()) {
        auto deadline = EventLoop::Clock::now() + std::chrono::milliseconds(timeout);
        answer = sendRemoteMessage(window->remoteSocket, message, wParam, lParam, deadline);
    } else {
        SetLastError(ERROR_SUCCESS);
        answer = SendMessageW(handle, message, wParam, lParam);
    }
    if (!answer) {
        return 0;
    }
    if (result) {
        *result = static_cast<DWORD_PTR>(*answer);
    }
    return 1;
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{handle, message, wParam, lParam, 0, {}, 0};
    if (!handle) {
        return EventLoop::current()->postMessage(msg);
    }
    auto window = WindowTable::instance().findOrFail(handle);
    if (!window) {
        return FALSE;
    }
    if (window->isRemote()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto target = window->loop.lock();
    if (!target || !target->postMessage(msg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!validFilter(window)) {
        return -1;
    }
    auto loop = EventLoop::current();
    for (;;) {
        loop->processSends();
        if (loop->takeMessage(*msg, window, filterMin, filterMax, true)) {
            return msg->message == WM_QUIT ? 0 : 1;
        }
        loop->waitForEvents(std::nullopt);
    }
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage)
{
    if (!msg || !validFilter(window)) {
        return FALSE;
    }
    auto loop = EventLoop::current();
    loop->pollEvents();
    loop->processSends();
    return loop->takeMessage(*msg, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0);
}

BOOL TranslateMessage(const MSG*)
{
    // No keyboard input reaches this desktop: nothing to translate.
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg) {
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) {
        return 0;
    }
    auto window = WindowTable::instance().findOrFail(msg->hwnd);
    if (!window) {
        return 0;
    }
    auto loop = window->loop.lock();
    if (!loop || !loop->isOwnerThread()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return callWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    EventLoop::current()->postQuit(exitCode);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
    auto loop = window ? ownLoopOf(window) : EventLoop::current();
    if (!loop) {
        return 0;
    }
    return loop->setTimer(window, id, elapse, timerProc);
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    auto loop = window ? ownLoopOf(window) : EventLoop::currentIfAny();
    if (!loop) {
        return FALSE;
    }
    if (!loop->killTimer(window, id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

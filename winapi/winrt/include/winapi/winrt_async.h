#pragma once

// Asynchronous operations of the Windows Runtime, awaitable with co_await. An operation either
// is complete when it is handed back, or completes later from any thread. Awaiting it continues
// the awaiting coroutine in the awaiting thread's apartment: on a single-threaded apartment that
// is the thread itself, from its message loop (so it must pump); elsewhere the thread that
// completes the operation.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "winapi/winrt_base.h"

namespace winrt::impl {

// Where an awaiting coroutine continues once the operation completes.
class ResumeContext {
public:
    // The calling thread's apartment.
    static ResumeContext capture();
    // Continues the coroutine there; a coroutine whose apartment thread has ended is dropped.
    void resume(std::coroutine_handle<> handle) const;
    // Whether the thread was in a single-threaded apartment, whose loop will run the coroutine;
    // otherwise resume() continues it on the calling thread.
    bool hasLoop() const noexcept { return loop_ != nullptr; }

private:
    std::shared_ptr<void> loop_;
};

inline constexpr int32_t illegalMethodCall = static_cast<int32_t>(0x8000000E);

} // namespace winrt::impl

namespace winrt::Windows::Foundation {

enum class AsyncStatus { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

template <typename T>
class IAsyncOperation {
    struct State;

public:
    // Completes a pending operation, once, from any thread.
    class Completer {
    public:
        void complete(T value) { state_->template finish<1>(std::move(value)); }
        // The error being reported (an hresult_error or one of its kinds), kept with its kind.
        void fail(std::exception_ptr error) { state_->template finish<2>(std::move(error)); }

    private:
        friend class IAsyncOperation;
        explicit Completer(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static IAsyncOperation completed(T value)
    {
        auto [operation, completer] = pending();
        completer.complete(std::move(value));
        return operation;
    }
    static IAsyncOperation failed(std::exception_ptr error)
    {
        auto [operation, completer] = pending();
        completer.fail(std::move(error));
        return operation;
    }
    static std::pair<IAsyncOperation, Completer> pending()
    {
        auto state = std::make_shared<State>();
        return {IAsyncOperation(state), Completer(state)};
    }

    AsyncStatus Status() const
    {
        std::lock_guard lock(state_->mutex);
        switch (state_->outcome.index()) {
        case 0:
            return AsyncStatus::Started;
        case 1:
            return AsyncStatus::Completed;
        default:
            return AsyncStatus::Error;
        }
    }

    // The result; throws the operation's error, or E_ILLEGAL_METHOD_CALL while it runs.
    T GetResults() const
    {
        std::lock_guard lock(state_->mutex);
        switch (state_->outcome.index()) {
        case 0:
            throw hresult_error(impl::illegalMethodCall);
        case 1:
            return std::get<1>(state_->outcome);
        default:
            std::rethrow_exception(std::get<2>(state_->outcome));
        }
    }

    bool await_ready() const noexcept { return Status() != AsyncStatus::Started; }
    bool await_suspend(std::coroutine_handle<> awaiting) const
    {
        auto context = impl::ResumeContext::capture();
        std::lock_guard lock(state_->mutex);
        if (state_->outcome.index() != 0) {
            return false;
        }
        state_->continuation = [context, awaiting] { context.resume(awaiting); };
        return true;
    }
    T await_resume() const { return GetResults(); }

private:
    struct State {
        std::mutex mutex;
        std::variant<std::monostate, T, std::exception_ptr> outcome;
        std::function<void()> continuation;

        template <std::size_t Index, typename Value>
        void finish(Value&& value)
        {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex);
                if (outcome.index() != 0) {
                    return;
                }
                outcome.template emplace<Index>(std::forward<Value>(value));
                next = std::move(continuation);
            }
            if (next) {
                next();
            }
        }
    };

    explicit IAsyncOperation(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

} // namespace winrt::Windows::Foundation

#pragma once

// The task type of every coroutine: started when first awaited, continues its awaiter by
// symmetric transfer, holds a value or an exception. No scheduler: a coroutine continues on the
// thread that completed what it awaited.

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace valmerik::_lazy {

template <typename T = void>
class lazy;

namespace detail {

class PromiseBase {
public:
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
        {
            auto continuation = self.promise().continuation_;
            return continuation ? continuation : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void setContinuation(std::coroutine_handle<> continuation) noexcept { continuation_ = continuation; }

private:
    std::coroutine_handle<> continuation_;
};

template <typename T>
class Promise : public PromiseBase {
public:
    lazy<T> get_return_object() noexcept;

    template <typename U>
        requires std::is_constructible_v<T, U&&>
    void return_value(U&& value) noexcept(std::is_nothrow_constructible_v<T, U&&>)
    {
        result_.template emplace<1>(std::forward<U>(value));
    }
    void unhandled_exception() noexcept { result_.template emplace<2>(std::current_exception()); }

    T takeResult()
    {
        if (result_.index() == 2) {
            std::rethrow_exception(std::get<2>(result_));
        }
        return std::move(std::get<1>(result_));
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> result_;
};

template <>
class Promise<void> : public PromiseBase {
public:
    lazy<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception_ = std::current_exception(); }
    void takeResult()
    {
        if (exception_) {
            std::rethrow_exception(exception_);
        }
    }

private:
    std::exception_ptr exception_;
};

} // namespace detail

template <typename T>
class [[nodiscard]] lazy {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    lazy() noexcept = default;
    explicit lazy(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
    lazy(lazy&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    lazy& operator=(lazy&& other) noexcept
    {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    lazy(const lazy&) = delete;
    lazy& operator=(const lazy&) = delete;
    ~lazy() { destroy(); }

    auto operator co_await() const& noexcept { return Awaiter{handle_}; }
    auto operator co_await() const&& noexcept { return Awaiter{handle_}; }

private:
    struct Awaiter {
        std::coroutine_handle<promise_type> handle;

        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
        {
            handle.promise().setContinuation(awaiting);
            return handle;
        }
        T await_resume() { return handle.promise().takeResult(); }
    };

    void destroy() noexcept
    {
        if (handle_) {
            handle_.destroy();
            handle_ = nullptr;
        }
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
lazy<T> Promise<T>::get_return_object() noexcept
{
    return lazy<T>{std::coroutine_handle<Promise<T>>::from_promise(*this)};
}

inline lazy<void> Promise<void>::get_return_object() noexcept
{
    return lazy<void>{std::coroutine_handle<Promise<void>>::from_promise(*this)};
}

// A coroutine that starts at once and frees itself when it ends; an exception that reaches it
// ends the process.
struct SelfOwned {
    struct promise_type {
        SelfOwned get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <typename T>
SelfOwned runDetached(lazy<T> task)
{
    co_await task;
}

template <typename T>
struct SharedOutcome {
    // Bits of flags: 1 value stored, 2 exception stored, 4 finished, 8 awaiter registered.
    std::atomic<unsigned> flags{0};
    std::conditional_t<std::is_void_v<T>, std::monostate, std::variant<std::monostate, T>> value;
    std::exception_ptr exception;
    std::coroutine_handle<> awaiter;
};

template <typename T>
SelfOwned runEagerly(lazy<T> task, std::shared_ptr<SharedOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome->value.template emplace<1>(co_await task);
        }
        outcome->flags.fetch_add(1, std::memory_order_release);
    } catch (...) {
        outcome->exception = std::current_exception();
        outcome->flags.fetch_add(2, std::memory_order_release);
    }
    auto previous = outcome->flags.fetch_add(4, std::memory_order_acq_rel);
    if (previous & 8) {
        outcome->awaiter.resume();
    }
}

// Holds no ownership: g++ 12 may destroy temporaries of an await expression twice.
template <typename T>
struct OutcomeAwaiter {
    SharedOutcome<T>* outcome;

    bool await_ready() const noexcept { return outcome->flags.load(std::memory_order_acquire) & 4; }
    bool await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        outcome->awaiter = awaiting;
        auto previous = outcome->flags.fetch_add(8, std::memory_order_acq_rel);
        return (previous & 4) == 0;
    }
    T await_resume()
    {
        if (outcome->exception) {
            std::rethrow_exception(outcome->exception);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(std::get<1>(outcome->value));
        }
    }
};

template <typename T>
lazy<T> awaitOutcome(std::shared_ptr<SharedOutcome<T>> outcome)
{
    co_return co_await OutcomeAwaiter<T>{outcome.get()};
}

inline lazy<void> awaitOutcome(std::shared_ptr<SharedOutcome<void>> outcome)
{
    co_await OutcomeAwaiter<void>{outcome.get()};
}

} // namespace detail

// Runs the task to its end without an awaiter. An exception that reaches it ends the process.
template <typename T>
void detach(lazy<T> task)
{
    detail::runDetached(std::move(task));
}

// Wraps the task so that an exception is handed to the handler instead of the awaiter.
template <typename T, typename Handler>
lazy<T> withErrorHandler(lazy<T> task, Handler handler)
{
    if constexpr (std::is_void_v<T>) {
        try {
            co_await task;
        } catch (...) {
            handler(std::current_exception());
        }
    } else {
        try {
            co_return co_await task;
        } catch (...) {
            co_return handler(std::current_exception());
        }
    }
}

// Starts the task at once; the returned task yields its outcome, whenever it is awaited.
template <typename T>
lazy<T> startEagerly(lazy<T> task)
{
    auto outcome = std::make_shared<detail::SharedOutcome<T>>();
    detail::runEagerly(std::move(task), outcome);
    return detail::awaitOutcome(std::move(outcome));
}

namespace detail {
template <typename T, typename Continuation>
struct ThenResult {
    using type = std::invoke_result_t<Continuation, T>;
};
template <typename Continuation>
struct ThenResult<void, Continuation> {
    using type = std::invoke_result_t<Continuation>;
};
} // namespace detail

// Awaits the task and calls the continuation with its result; the task's exception passes on.
template <typename T, typename Continuation>
lazy<typename detail::ThenResult<T, Continuation>::type> then(lazy<T> task, Continuation continuation)
{
    if constexpr (std::is_void_v<T>) {
        co_await task;
        co_return continuation();
    } else {
        co_return continuation(co_await task);
    }
}

} // namespace valmerik::_lazy

namespace vx7 {
using valmerik::_lazy::lazy;
} // namespace vx7

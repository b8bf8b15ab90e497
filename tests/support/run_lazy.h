#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "src/util/lazy.h"
#include "tests/support/fake_platform.h"

namespace vx7::testing {

namespace detail {

template <typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr exception;
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
};

template <typename T>
lazy<void> capture(lazy<T> task, Outcome<T>& outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome.value.emplace(co_await task);
        }
    } catch (...) {
        outcome.exception = std::current_exception();
    }
    outcome.done = true;
}

} // namespace detail

// Starts the task and drives the event loop with pumpUntil(condition) until the task finishes;
// returns its value or rethrows its exception. Throws when the loop gives up first.
template <typename T, typename PumpUntil>
T runLazy(lazy<T> task, PumpUntil&& pumpUntil)
{
    detail::Outcome<T> outcome;
    valmerik::_lazy::detach(detail::capture(std::move(task), outcome));
    if (!pumpUntil([&] { return outcome.done; })) {
        // The task still refers to the outcome on this stack frame: never return past it.
        std::fputs("runLazy: the task did not finish before the deadline\n", stderr);
        std::abort();
    }
    if (outcome.exception) {
        std::rethrow_exception(outcome.exception);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

template <typename T>
T runLazy(lazy<T> task, FakePlatform& platform)
{
    return runLazy(std::move(task), [&](auto condition) { return platform.pumpUntil(condition); });
}

} // namespace vx7::testing

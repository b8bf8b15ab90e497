#pragma once

// Asynchronous operations of the Windows Runtime, awaitable with co_await. The stand-in's
// operations that finish at once hand back an operation that is already complete; awaiting it
// continues at once on the awaiting thread, as the projection does for a completed operation.

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "winapi/winrt_base.h"

namespace winrt::Windows::Foundation {

template <typename T>
class IAsyncOperation {
public:
    static IAsyncOperation completed(T value)
    {
        return IAsyncOperation(std::make_shared<Outcome>(std::in_place_index<0>, std::move(value)));
    }
    // The error being handled (an hresult_error or one of its kinds), kept with its kind.
    static IAsyncOperation failed(std::exception_ptr error)
    {
        return IAsyncOperation(std::make_shared<Outcome>(std::in_place_index<1>, std::move(error)));
    }

    // The result; throws the operation's error.
    T GetResults() const
    {
        if (outcome_->index() == 1) {
            std::rethrow_exception(std::get<1>(*outcome_));
        }
        return std::get<0>(*outcome_);
    }

    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    T await_resume() const { return GetResults(); }

private:
    using Outcome = std::variant<T, std::exception_ptr>;
    explicit IAsyncOperation(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}

    std::shared_ptr<Outcome> outcome_;
};

} // namespace winrt::Windows::Foundation
